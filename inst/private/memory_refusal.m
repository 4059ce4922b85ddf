function need = memory_refusal(command, samples, targets, opts, caller)
% MEMORY_REFUSAL  Refuse with skm:memory, in the caller's terms, a plug-in call that
% would need more memory than the process may have, before it is made.
%
%   need = memory_refusal(command, samples, targets, opts, caller)
%
%   command is the plug-in that is about to be called, samples and targets the
%   arrays it will take (the samples as columns; for kernel_predict the new samples
%   and alpha), opts its options struct.  The plug-in's memory call,
%   COMMAND('memory', SIZES), gives the facts of its own memory check; the message
%   names the options of skm_fit, skm_tune and skm_predict (MaxSV, Trainer).  A batch
%   runs as many fits at once as the memory holds (need.at_once), down to one, and is
%   refused only when one at a time does not fit.
  sizes = struct('samples', size(samples, 2), 'outputs', max(1, size(targets, 2)));
  if isfield(opts, 'threads')
    sizes.threads = opts.threads;
  end
  predicting = strcmp(command, 'kernel_predict');
  if ~predicting
    sizes.dim = size(samples, 1);
    for name = {'max_sv', 'batch'}
      if isfield(opts, name{1})
        sizes.(name{1}) = opts.(name{1});
      end
    end
    if isfield(opts, 'validation')
      sizes.validation = size(opts.validation{1}, 2);
    end
    sizes.weights = double(isfield(opts, 'weights'));
  end
  need = feval(command, 'memory', sizes);
  if need.fits
    return;
  end
  bound = bound_text(need);
  if predicting
    error('skm:memory', ['%s: the decision values of %d samples may need %s of memory, but %s; ' ...
                         'predict at most %d rows of X at a time'], ...
          caller, sizes.samples, amount(need.needed), bound, max(need.largest_samples, 0));
  end
  if isfield(sizes, 'batch')
    what = sprintf('the %d fits, even one at a time,', numel(sizes.batch));
  else
    what = sprintf('the fit (at most %d support vectors of %d samples)', need.selections, sizes.samples);
  end
  if need.largest_max_sv > 0
    advice = sprintf('give MaxSV at most %d', need.largest_max_sv);
  else
    advice = 'no MaxSV fits: use fewer samples';
  end
  if isfield(need, 'sampled_needed') && need.sampled_needed > 0
    advice = sprintf('%s, or Trainer ''sampled'', which needs %s', advice, amount(need.sampled_needed));
  end
  error('skm:memory', '%s: %s may need %s of memory, but %s; %s', caller, what, amount(need.needed), bound, advice);
end

function text = bound_text(need)
  switch need.source
    case 'machine'
      text = sprintf('the machine has %s available (of %s)', amount(need.room), amount(need.limit));
      return;
    case 'cgroup'
      name = 'the control group''s memory limit';
    case 'address_space'
      name = 'the address-space limit (ulimit -v)';
    otherwise
      name = 'the data limit (ulimit -d)';
  end
  text = sprintf('%s of %s leaves %s', name, amount(need.limit), amount(need.room));
end

function text = amount(bytes)
  if bytes >= 1e9
    text = sprintf('%.2f GB', bytes / 1e9);
  else
    text = sprintf('%.1f MB', bytes / 1e6);
  end
end

%!test
%! % What fits passes in silence.
%! memory_refusal('sampled_train', zeros(2, 10), zeros(10, 1), struct('max_sv', Inf), 'skm_fit');
%! memory_refusal('kernel_predict', zeros(2, 10), zeros(3, 2), struct('threads', 2), 'skm_predict');

%!error <skm_fit: the fit \(at most 5999 support vectors of 2000000000 samples\) may need [0-9.]+ GB of memory, but .*(MaxSV|fewer samples)> ...
%!  memory_refusal('greedy_train', zeros(0, 2e9), zeros(0, 1), struct('max_sv', Inf), 'skm_fit')
%!error <skm_tune: the 4 fits, even one at a time, may need .*MaxSV> ...
%!  memory_refusal('greedy_train', zeros(0, 2e6), zeros(2e6, 1), ...
%!                 struct('threads', 4, 'batch', struct('max_sv', {5999, 5999, 5999, 5999})), 'skm_tune')
%!error <skm_predict: the decision values of 100000000 samples may need [0-9.]+ GB of memory, but .*; predict at most [0-9]+ rows of X at a time> ...
%!  memory_refusal('kernel_predict', zeros(0, 1e8), zeros(0, 1000), struct('threads', 1), 'skm_predict')
