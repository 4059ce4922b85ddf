function fits = batch_fits(trainer, X, Y, gamma, cost, tol, opts)
% BATCH_FITS  The fits of opts.batch one after another, each a single call of the
% trainer: what the trainers' batch option returns, fit b being
%   trainer(X(:, s), Y(s, o), [], gamma, cost, tol, struct('max_sv', m, 'validation', ...))
% with its sv_index mapped back through s.
  batch = opts.batch;
  single = rmfield(opts, 'batch');
  fits = struct('alpha', cell(numel(batch), 1), 'sv_index', [], 'n_sv', [], 'bias', [], 'info', []);
  for b = 1:numel(batch)
    s = batch(b).samples(:);
    o = batch(b).outputs;
    fit_opts = single;
    if isfield(batch, 'validation') && ~isempty(batch(b).validation)
      v = batch(b).validation;
      fit_opts.validation = {X(:, v), Y(v, o)};
    end
    [alpha, sv_index, n_sv, bias, info] = feval(trainer, X(:, s), Y(s, o), [], gamma, cost, tol, fit_opts);
    fits(b) = struct('alpha', alpha, 'sv_index', s(sv_index), 'n_sv', n_sv, 'bias', bias, 'info', info);
  end
end
