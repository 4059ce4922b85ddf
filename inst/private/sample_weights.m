function [w, class_weight] = sample_weights(weights, class_weight, T, task, classes, caller)
% SAMPLE_WEIGHTS  Every training sample's weight, from skm_fit's options Weights and
% ClassWeight.
%
%   [w, class_weight] = sample_weights(weights, class_weight, T, task, classes, caller)
%
%   weights is [] or one positive finite weight per sample; class_weight is [],
%   'balanced' (any case) or one positive finite weight per class, in the order of
%   classes.  'balanced' gives class c the weight n / (K n_c), K classes of n samples,
%   n_c of them in class c, so that every class weighs as much as every other and the
%   weights add up to n.  w (n x 1) is the product of a sample's own weight and its
%   class's, [] when neither option is given; class_weight comes back as the 1 x K
%   weights of the classes, [] without ClassWeight.  Numbers follow SETTING_VALUE's
%   rule; a weight that is not positive and finite is named by its position.
  n = size(T, 1);
  w = [];
  if ~(isempty(weights) && isnumeric(weights))
    [w, ok] = setting_value(weights);
    if ~(ok && isvector(w) && numel(w) == n)
      error('skm:weights', ['%s: Weights must be a vector of %d positive finite weights, one per sample, ' ...
                            'or [] for none, got %s'], caller, n, shown(weights));
    end
    w = w(:);
    refuse_at(w, 'Weights', 'weight', 'skm:weights', caller);
  end
  if isempty(class_weight) && isnumeric(class_weight)
    class_weight = [];
    return;
  end
  if ~strcmp(task, 'classification')
    error('skm:classWeight', '%s: ClassWeight needs class labels; these targets are for regression', caller);
  end
  K = class_count(classes);
  if K == 2
    code = (T > 0) + 1;
  else
    [~, code] = max(T, [], 2);
  end
  if ischar(class_weight) && strcmpi(class_weight, 'balanced')
    class_weight = n ./ (K * accumarray(code, 1, [K, 1])');
  else
    [value, ok] = setting_value(class_weight);
    if ~(ok && isvector(value) && numel(value) == K)
      error('skm:classWeight', ['%s: ClassWeight must be ''balanced'', a vector of %d positive finite ' ...
                                'weights, one per class in the order of the sorted labels, or [] for none, ' ...
                                'got %s'], caller, K, shown(class_weight));
    end
    class_weight = reshape(value, 1, K);
    refuse_at(class_weight, 'ClassWeight', 'class weight', 'skm:classWeight', caller);
  end
  if isempty(w)
    w = ones(n, 1);
  end
  w = w .* class_weight(code)';
end

function refuse_at(v, name, what, id, caller)
  at = find(~(v > 0 & v < Inf), 1);
  if ~isempty(at)
    error(id, '%s: %s(%d) is %g: every %s must be positive and finite', caller, name, at, v(at), what);
  end
end

%!shared X, c
%! % Tested through skm_fit, from whose private folder alone this helper is called.
%! X = [(1:12)', mod(1:12, 5)'];
%! c = [1; 1; 1; 2; 2; 2; 2; 2; 2; 3; 3; 3];

%!test
%! % 'balanced' weighs every class alike, the weights adding up to the samples; a
%! % vector gives the classes' weights in the order of the sorted labels; a fit of
%! % weights 1 everywhere is the fit without weights.
%! assert(skm_fit(X, c, 'MaxSV', 2, 'ClassWeight', 'Balanced').class_weight, [4, 2, 4] / 3, 1e-15);
%! assert(skm_fit(X, c, 'MaxSV', 2, 'ClassWeight', int8([1, 2, 4])).class_weight, [1, 2, 4]);
%! plain = rmfield(skm_fit(X, c, 'MaxSV', 5), 'seconds');
%! assert(plain.class_weight, []);
%! assert(rmfield(skm_fit(X, c, 'MaxSV', 5, 'Weights', ones(12, 1)), 'seconds'), plain);
%! assert(rmfield(skm_fit(X, c, 'MaxSV', 5, 'ClassWeight', [1, 1, 1]), 'seconds'), ...
%!        setfield(plain, 'class_weight', [1, 1, 1]));

%!error <skm_fit: Weights\(3\) is 0: every weight must be positive and finite> ...
%!  skm_fit(X, c, 'Weights', [1, 1, 0, ones(1, 9)])
%!error <skm_fit: Weights\(2\) is NaN> skm_fit(X, c, 'Weights', [1; NaN; ones(10, 1)])
%!error <Weights must be a vector of 12 positive finite weights, one per sample, or \[\] for none, got double \[1 2\]> ...
%!  skm_fit(X, c, 'Weights', [1, 2])
%!error <skm_fit: ClassWeight\(2\) is -1: every class weight must be positive and finite> ...
%!  skm_fit(X, c, 'ClassWeight', [1, -1, 1])
%!error <ClassWeight must be 'balanced', a vector of 3 positive finite weights, .* got 'even'> ...
%!  skm_fit(X, c, 'ClassWeight', 'even')
%!error <ClassWeight needs class labels; these targets are for regression> ...
%!  skm_fit(X, X(:, 1) / 7, 'ClassWeight', 'balanced')
%!error id=skm:weights skm_fit(X, c, 'Weights', num2cell(ones(12, 1)))
%!error id=skm:classWeight skm_fit(X, c, 'ClassWeight', [1, 2])
