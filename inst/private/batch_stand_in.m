function fits = batch_stand_in(trainer, X, Y, gamma, cost, tol, opts)
% BATCH_STAND_IN  The trainers' batch of fits through one single call per fit.
%
%   Takes what a trainer's opts.batch takes (samples, validation, gamma, cost,
%   max_sv, patience, score, seed) and returns the same B x 1 struct array; the
%   patience is applied to the full curve afterwards.
  fits = struct('alpha', {}, 'sv_index', {}, 'n_sv', {}, 'bias', {}, 'info', {});
  for b = 1:numel(opts.batch)
    job = opts.batch(b);
    single = struct('threads', opts.threads, ...
                    'validation', {{X(:, job.validation), Y(job.validation, :)}});
    if isfield(job, 'max_sv') && ~isempty(job.max_sv)
      single.max_sv = job.max_sv;
    end
    if isfield(job, 'seed') && ~isempty(job.seed)
      single.seed = job.seed;
    end
    [alpha, sv_index, n_sv, bias, info] = feval(trainer, X(:, job.samples), Y(job.samples, :), [], ...
                                                 job.gamma, job.cost, tol, single);
    if isfield(job, 'patience') && ~isempty(job.patience)
      if strcmp(job.score, 'error_rate')
        score = 1 - info.validation_accuracy;
      else
        score = mean(info.validation_mse, 2);
      end
      [best, at] = deal(score(1), 1);
      for row = 2:numel(score)
        if score(row) < best
          [best, at] = deal(score(row), row);
        elseif row - at >= job.patience && row < numel(score)
          k = row - 1;
          alpha = alpha(1:k, :);  sv_index = sv_index(1:k);  n_sv = k;
          info.validation_mse = info.validation_mse(1:row, :);
          info.validation_accuracy = info.validation_accuracy(1:row);
          info.max_residual = info.max_residual(1:row);
          info.stop = 'patience';
          break;
        end
      end
    end
    fits(b, 1) = struct('alpha', alpha, 'sv_index', job.samples(sv_index), 'n_sv', n_sv, ...
                        'bias', bias, 'info', info);
  end
end
