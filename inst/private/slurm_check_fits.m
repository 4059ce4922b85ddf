function slurm_check_fits(fits, chunk, what)
% SLURM_CHECK_FITS  Refuse, with skm:clusterRecord, fits that are not what the trainer's
% batch call of chunk returns: one fit per element of its batch, each with exactly the
% fields of a fit, every one a real double (stop a char row) of the size that its
% model's n_sv, its outputs and its held-out samples give (doc/plugins.md, "A batch of
% fits"), n_sv within its samples and max_sv, every sv_index one of its samples.
%
%   slurm_check_fits(fits, chunk, what)
%
%   what names the record in the message.
  batch = chunk.opts.batch;
  expect(isstruct(fits) && isequal(size(fits), [numel(batch), 1]), what, ...
         sprintf('its fits must be a %dx1 struct array, one per fit of the batch', numel(batch)));
  expect(same_names(fits, {'alpha', 'sv_index', 'n_sv', 'bias', 'info'}), what, ...
         'its fits must have the fields alpha, sv_index, n_sv, bias and info');
  stops = {'tol', 'max_sv', 'capacity', 'all selected', 'repeat', 'patience', 'nan'};
  for b = 1:numel(batch)
    samples = given(batch(b), 'samples', 1:size(chunk.X, 2));
    outputs = numel(given(batch(b), 'outputs', 1:size(chunk.Y, 2)));
    max_sv = given(batch(b), 'max_sv', given(chunk.opts, 'max_sv', Inf));
    held_out = ~isempty(given(batch(b), 'validation', []));
    f = fits(b);
    where = sprintf('%s, fit %d', what, b);
    expect(is_size(f.n_sv, [1, 1]) && f.n_sv == round(f.n_sv) && f.n_sv >= 0 && ...
           f.n_sv <= min(numel(samples), max_sv), where, ...
           sprintf('n_sv must be a whole number from 0 to %d', min(numel(samples), max_sv)));
    n = f.n_sv;
    expect(is_size(f.alpha, [n, outputs]) && is_size(f.sv_index, [n, 1]) && is_size(f.bias, [1, outputs]), ...
           where, sprintf('alpha, sv_index and bias must be %dx%d, %dx1 and 1x%d doubles', n, outputs, n, outputs));
    expect(all(ismember(f.sv_index, samples)), where, 'every sv_index must be one of its samples');
    names = {'max_residual', 'stop', 'seconds'};
    if held_out
      names = [names, {'validation_mse', 'validation_accuracy'}];
    end
    expect(isstruct(f.info) && isscalar(f.info) && same_names(f.info, names), where, ...
           ['info must be a struct with the fields ' strjoin(names, ', ')]);
    i = f.info;
    expect(is_size(i.max_residual, [n + 1, 1]) && is_size(i.seconds, [1, 1]) && ...
           ischar(i.stop) && any(strcmp(i.stop, stops)), where, ...
           sprintf('info.max_residual must be %dx1, info.seconds a double and info.stop one of ''%s''', ...
                   n + 1, strjoin(stops, ''', ''')));
    if held_out
      expect(is_size(i.validation_mse, [n + 1, outputs]) && is_size(i.validation_accuracy, [n + 1, 1]), ...
             where, sprintf('info.validation_mse and validation_accuracy must be %dx%d and %dx1 doubles', ...
                            n + 1, outputs, n + 1));
    end
  end
end

function v = given(s, name, default)
  % A batch field as the trainer reads it: absent or [] takes its default.
  v = default;
  if isfield(s, name) && ~isempty(s.(name))
    v = s.(name);
  end
end

function ok = same_names(s, names)
  ok = isempty(setxor(fieldnames(s), names));
end

function ok = is_size(v, dims)
  ok = isa(v, 'double') && isreal(v) && isequal(size(v), dims);
end

function expect(ok, where, what)
  if ~ok
    error('skm:clusterRecord', 'skm_tune: the record %s is refused: %s', where, what);
  end
end

%!shared chunk, fits
%! t = (1:120)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t)]' + 0.7 * [sin(7 * t), cos(11 * t)]';
%! Y = 2 * (c == 1:3) - 1;
%! batch = struct('samples', {1:100, 1:60}, 'validation', {101:120, []}, 'gamma', 1, 'cost', 10, 'max_sv', {40, []});
%! chunk = struct('trainer', 'greedy_train', 'X', X, 'Y', Y, 'gamma', 1, 'cost', 10, 'tol', 0.5, ...
%!                'opts', struct('threads', 1, 'batch', batch));
%! fits = greedy_train(X, Y, [], 1, 10, 0.5, chunk.opts);

%!test
%! % The trainer's own fits pass, with and without held-out samples.
%! slurm_check_fits(fits, chunk, 'r');

%!test
%! % Each way a record can be wrong is refused with what it must be.
%! cases = {
%!   @(f) f(1), 'must be a 2x1 struct array';
%!   @(f) setfield(f, {1}, 'n_sv', 41), 'n_sv must be a whole number from 0 to 40';
%!   @(f) setfield(f, {2}, 'n_sv', 1.5), 'n_sv must be a whole number from 0 to 60';
%!   @(f) setfield(f, {1}, 'alpha', f(1).alpha(:, 1:2)), 'alpha, sv_index and bias must be 40x3, 40x1 and 1x3 doubles';
%!   @(f) setfield(f, {1}, 'bias', single(f(1).bias)), 'must be 40x3';
%!   @(f) setfield(f, {1}, 'sv_index', [f(1).sv_index(1:end - 1); 101]), 'every sv_index must be one of its samples';
%!   @(f) setfield(f, {2}, 'info', rmfield(f(2).info, 'seconds')), 'info must be a struct with the fields max_residual, stop, seconds$';
%!   @(f) setfield(f, {1}, 'info', 'tol'), 'info must be a struct';
%!   @(f) setfield(f, {1}, 'info', setfield(f(1).info, 'stop', 'rm -rf')), 'info.stop one of';
%!   @(f) setfield(f, {1}, 'info', setfield(f(1).info, 'max_residual', 1)), 'info.max_residual must be 41x1';
%!   @(f) setfield(f, {1}, 'info', setfield(f(1).info, 'validation_mse', 1)), 'validation_mse and validation_accuracy must be 41x3';
%!   @(f) rmfield(f, 'bias'), 'must have the fields alpha, sv_index, n_sv, bias and info';
%!   @(f) setfield(f, {2}, 'extra', 1), 'must have the fields'};
%! for k = 1:rows(cases)
%!   try
%!     slurm_check_fits(cases{k, 1}(fits), chunk, 'records/x.skd');
%!     error('case %d passed', k);
%!   catch err
%!     assert(err.identifier, 'skm:clusterRecord');
%!     assert(! isempty(regexp(err.message, cases{k, 2}, 'once')), err.message);
%!     assert(! isempty(strfind(err.message, 'the record records/x.skd')));
%!   end
%! end
