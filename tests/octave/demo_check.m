% Runs the demo in its quick configuration and fails unless its fits hold up.
%
%   octave-cli --norc --quiet --no-history demo_check.m SOURCE_OCTAVE_DIR PLUGIN_DIR OUT_DIR
%
% At the smallest tolerance each sparse trainer has selected most samples, so its
% test accuracy must lie within MARGIN (0.02, about 3 of the 171 test samples) of
% the dense least-squares SVM of all training samples.  Besides: the dense model
% itself classifies this data to about 97 %, so below 90 % the data, the labels
% or the standardisation are broken; a larger tolerance stops the same selection
% earlier, so it never selects more, and at the largest fewer than all samples;
% and the picture is a PNG file written by this run.

args = argv();
if numel(args) != 3
  error('demo_check: expected SOURCE_OCTAVE_DIR PLUGIN_DIR OUT_DIR');
end
warning('off', 'Octave:shadowed-function');
addpath(args{1});
addpath(args{2});   % ahead of the help scripts that share the plug-ins' names
stale = fullfile(args{3}, 'demo.png');
if exist(stale, 'file')
  delete(stale);
end
[results, picture] = demo(args{3}, 'quick', true);

margin = 0.02;
dense = results(strcmp({results.trainer}, 'dense'));
if dense.accuracy < 0.9
  error('demo_check: dense reference accuracy %.4f is below 0.9', dense.accuracy);
end

for trainer = {'greedy_train', 'sampled_train'}
  r = results(strcmp({results.trainer}, trainer{1}));
  if numel(r) < 2
    error('demo_check: %s has %d fits, expected at least 2', trainer{1}, numel(r));
  end
  [~, order] = sort([r.tol]);
  r = r(order);
  if abs(r(1).accuracy - dense.accuracy) > margin
    error('demo_check: %s at tol %g reaches %.4f, dense %.4f: more than %g apart', ...
          trainer{1}, r(1).tol, r(1).accuracy, dense.accuracy, margin);
  end
  if any(diff([r.n_sv]) > 0)
    error('demo_check: %s selects more at a larger tolerance: n_sv %s at tol %s', ...
          trainer{1}, mat2str([r.n_sv]), mat2str([r.tol]));
  end
  if r(end).n_sv < 1 || r(end).n_sv >= dense.n_sv
    error('demo_check: %s at tol %g selects %d of %d samples', ...
          trainer{1}, r(end).tol, r(end).n_sv, dense.n_sv);
  end
end

fid = fopen(picture, 'r');
if fid < 0
  error('demo_check: no picture at %s', picture);
end
signature = fread(fid, 8, 'uint8')';
fclose(fid);
if ! isequal(signature, [137 80 78 71 13 10 26 10])
  error('demo_check: %s is not a PNG file', picture);
end
printf('demo_check: passed, margin %g\n', margin);
