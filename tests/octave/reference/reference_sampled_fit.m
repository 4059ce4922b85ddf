% REFERENCE_SAMPLED_FIT  The sampled greedy fit in plain Octave, for tests.
%
%   [alpha, sv_index, n_sv, bias, state, outputs] = ...
%       reference_sampled_fit (X, y, gamma, cost, tol, state, w)
%
%   state is the generator's state before the call (1 after loading) and after it;
%   outputs lists the generator outputs that the call took, in order.  Each draw fills
%   149 slots with positions into the increasing list of unselected samples; the slot
%   of largest absolute residual under the current model, each residual times its
%   sample's weight w (default all 1), the first among equals, names the candidate.
%   Selection stops unless that residual m >= tol, once every sample is selected, or at
%   9999 samples.  The model is a dense solve of the bordered system, whose diagonal
%   holds 0.5/(cost*w(s)) for sample s.
function [alpha, sv_index, n_sv, bias, state, outputs] = ...
    reference_sampled_fit (X, y, gamma, cost, tol, state, w)
  n = columns (X);
  y = y(1:n)(:);
  if (nargin < 7)
    w = ones (n, 1);
  end
  w = w(:);
  sq = sum (X .* X, 1)';
  remaining = (1:n)';
  sel = zeros (0, 1);
  coef = 0;
  outputs = {};
  [positions, state, outputs{end + 1}] = draw (numel (remaining), state);
  if n > 0
    [m, p] = choose (X, sq, y, w, gamma, remaining, positions, sel, coef);
  end
  while numel (sel) < n && m >= tol && numel (sel) < 9999
    sel(end + 1, 1) = remaining(p);
    k = numel (sel);
    K = reference_kernel (X, sq, sel, sel, gamma) + diag (0.5 ./ (cost * w(sel)));
    coef = [0, ones(1, k); ones(k, 1), K] \ [0; y(sel)];
    remaining(p) = [];
    [positions, state, outputs{end + 1}] = draw (numel (remaining), state);
    if ! isempty (remaining)
      [m, p] = choose (X, sq, y, w, gamma, remaining, positions, sel, coef);
    end
  end
  outputs = vertcat (outputs{:});
  n_sv = numel (sel);
  sv_index = sel;
  alpha = coef(2:end)(:);
  bias = coef(1);
end

% The next generator output, bits 16 to 30 of the new state, in exact integer
% arithmetic: the state stays below 2^32, its product with the multiplier below 2^50.
function [r, state] = next_output (state)
  state = mod (uint64 (state) * 214013 + 2531011, 2^32);
  r = double (bitand (bitshift (state, -16), 32767));
end

% One draw: 1-based positions into the n_remaining unselected samples for 149 slots.
% Up to 32768 remaining one output r gives floor (r * n_remaining / 32768); beyond,
% two outputs form a 30-bit fraction, floor ((r1 * 32768 + r2) * n_remaining / 2^30).
function [positions, state, taken] = draw (n_remaining, state)
  per_slot = 1 + (n_remaining > 32768);
  taken = zeros (149 * per_slot, 1);
  for k = 1:numel (taken)
    [taken(k), state] = next_output (state);
  end
  if per_slot == 1
    positions = floor (taken * n_remaining / 32768);
  else
    fraction = uint64 (taken(1:2:end)) * 32768 + uint64 (taken(2:2:end));
    positions = double (bitshift (fraction * uint64 (n_remaining), -30));
  end
  positions += 1;
end

% The candidates' residuals under the model coef on the selection sel: -y before the
% first selection, then the bias minus the target plus each weight's term in order;
% each times its sample's weight w.  A sample drawn into several slots gets one
% residual, copied to each of its slots.
function [m, p] = choose (X, sq, y, w, gamma, remaining, positions, sel, coef)
  [candidate, ~, slot_of] = unique (remaining(positions));
  if isempty (sel)
    r = -y(candidate);
  else
    K = reference_kernel (X, sq, candidate, sel, gamma);
    r = coef(1) - y(candidate);
    for j = 1:numel (sel)
      r = r + K(:, j) * coef(j + 1);
    end
  end
  [m, slot] = reference_largest_abs (r(slot_of) .* w(candidate(slot_of)));
  p = positions(slot);
end
