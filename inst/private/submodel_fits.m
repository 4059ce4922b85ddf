function model = submodel_fits(model, X, Z, T, trainer, plugin, earlier)
% SUBMODEL_FITS  The sub-models of a one-vs-rest or one-vs-one model, fitted in one
% call of the trainer as a batch of independent fits (as many at once as it has
% threads), their support vectors kept once.
%
%   model = submodel_fits(model, X, Z, T, trainer, plugin, earlier)
%
%   X is n x d (the rows the model keeps), Z the same samples as the trainer takes
%   them, T the n x K +1/-1 class outputs, plugin the trainer's options (threads,
%   max_sv, seed, weights, validation {Zv, Tv}).  earlier is [] or the model of the
%   same strategy that the sub-models go on from: each regrows its own selections
%   first, in their order.  One-vs-rest: sub-model c fits output c of T
%   on all samples.  One-vs-one: sub-model s fits the pair model.pairs(s, :) = [i, j]
%   on the samples of classes i and j (in row order), +1 for class j and -1 for i.
%   The model keeps the union of the sub-models' support vectors in row order
%   (sv_index ascending) and an n_union x S alpha, zero where a sub-model does not use
%   a support vector; sub_sv{s} lists the rows of sv that sub-model s selected, in
%   order of selection.
  [n, K] = size(T);
  [~, code] = max(T, [], 2);
  if strcmp(model.strategy, 'one-vs-rest')
    pairs = zeros(0, 2);
    targets = T;
    rows = repmat({(1:n)'}, K, 1);
  else
    pairs = nchoosek(1:K, 2);
    targets = pair_targets(code, pairs);
    rows = pair_rows(code, pairs);
  end
  S = size(targets, 2);
  batch = struct('samples', rows, 'outputs', num2cell((1:S)'));
  samples = Z;
  if isfield(plugin, 'validation')
    [Zv, Tv] = plugin.validation{:};
    plugin = rmfield(plugin, 'validation');
    [~, code_v] = max(Tv, [], 2);
    if isempty(pairs)
      targets = [targets; Tv];
      held = repmat({(1:size(Zv, 2))'}, K, 1);
    else
      targets = [targets; pair_targets(code_v, pairs)];
      held = pair_rows(code_v, pairs);
    end
    for s = 1:S
      batch(s).validation = n + held{s};
    end
    samples = [Z, Zv];
    if isfield(plugin, 'weights')   % the held-out columns are never trained on
      plugin.weights = [plugin.weights; ones(size(Zv, 2), 1)];
    end
  end
  if ~isempty(earlier)
    for s = 1:S
      batch(s).regrow = earlier.sv_index(earlier.sub_sv{s});
    end
  end
  plugin.batch = batch;

  memory_refusal([trainer '_train'], samples, targets, plugin, 'skm_fit');
  started = tic;
  fits = feval([trainer '_train'], samples, targets, [], model.gamma, model.cost, model.tol, plugin);
  seconds = toc(started);

  index = unique(vertcat(zeros(0, 1), fits.sv_index));
  model.sv = X(index, :);
  model.sv_index = index;
  model.alpha = zeros(numel(index), S);
  model.bias = zeros(1, S);
  model.sub_sv = cell(S, 1);
  for s = 1:S
    [~, at] = ismember(fits(s).sv_index, index);
    model.alpha(at, s) = fits(s).alpha;
    model.bias(s) = fits(s).bias;
    model.sub_sv{s} = at;
  end
  model.pairs = pairs;
  info = {fits.info}';
  model.stop = cellfun(@(i) i.stop, info, 'UniformOutput', false);
  model.max_residual = cellfun(@(i) i.max_residual, info, 'UniformOutput', false);
  if ~isempty(earlier)   % no search chose a regrown selection: its residual is the earlier fit's
    for s = 1:S
      regrown = numel(earlier.sub_sv{s});
      model.max_residual{s}(1:regrown) = earlier.max_residual{s}(1:regrown);
    end
  end
  if isfield(plugin.batch, 'validation')
    % A sub-model that stopped at k selections is also what a larger MaxSV gives; a
    % pair of classes without validation samples has no curve (NaN).
    longest = max([fits.n_sv]) + 1;
    model.validation_mse = NaN(longest, S);
    for s = 1:S
      if isfield(info{s}, 'validation_mse')
        curve = info{s}.validation_mse;
        model.validation_mse(:, s) = [curve; repmat(curve(end), longest - numel(curve), 1)];
      end
    end
  else
    model.validation_mse = [];
  end
  model.seconds = seconds;
end

function targets = pair_targets(code, pairs)
  % +1 for the pair's second class, -1 for its first, 0 (never read) elsewhere.
  targets = double(code == pairs(:, 2)') - double(code == pairs(:, 1)');
end

function rows = pair_rows(code, pairs)
  rows = cell(size(pairs, 1), 1);
  for s = 1:size(pairs, 1)
    rows{s} = find(code == pairs(s, 1) | code == pairs(s, 2));
  end
end
