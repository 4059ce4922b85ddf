function state = tune_progress(state, done, best)
% TUNE_PROGRESS  A line on a tuning run so far: fits scored and left, the best
% setting so far, and the time left at the pace so far.
%
%   state = tune_progress(verbose, total)   starts the clock: verbose true shows every
%           report, false none, [] those after the run's first few seconds.
%   state = tune_progress(state, done, best) reports after done fits; best has the
%           fields gamma, cost, max_sv, score and scored_by of the best setting so far.
%   state.shown says whether a line was printed.
  if nargin == 2
    state = struct('verbose', {state}, 'total', done, 'started', tic, 'shown', false);
    return;
  end
  elapsed = toc(state.started);
  if isequal(state.verbose, false) || (isempty(state.verbose) && elapsed < 3)
    return;
  end
  if done < state.total
    left = sprintf('; about %s left', duration_text(elapsed / done * (state.total - done)));
  else
    left = '';
  end
  fprintf('skm_tune: %d of %d fits in %s; best so far gamma %.4g, cost %g, size %d, %s %.5g%s\n', ...
          done, state.total, duration_text(elapsed), best.gamma, best.cost, best.max_sv, ...
          strrep(best.scored_by, '_', ' '), best.score, left);
  state.shown = true;
end

function text = duration_text(seconds)
  if seconds < 120
    text = sprintf('%.1f s', seconds);
  else
    text = sprintf('%.1f min', seconds / 60);
  end
end
