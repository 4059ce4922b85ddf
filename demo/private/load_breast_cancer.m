function [X, malignant] = load_breast_cancer(file)
% LOAD_BREAST_CANCER  Read the Wisconsin diagnostic breast cancer table.
%
%   [X, malignant] = load_breast_cancer(file)
%
%   The file is comma separated: a header line "n_samples,n_features,name0,name1",
%   then one sample per line, its features followed by its class, 0 (malignant)
%   or 1 (benign).  X is n_samples x n_features, one sample per row; malignant is
%   true for the malignant samples.
  if exist(file, 'file') ~= 2
    error('demo:data', 'data set not found: %s (install python3-sklearn)', file);
  end
  fid = fopen(file, 'r');
  header = strsplit(fgetl(fid), ',');
  fclose(fid);
  n = str2double(header{1});
  dim = str2double(header{2});

  T = dlmread(file, ',', 1, 0);
  if ~isequal(size(T), [n, dim + 1]) || ~all(T(:, end) == 0 | T(:, end) == 1)
    error('demo:data', '%s: expected %d samples of %d features and a 0/1 class', file, n, dim);
  end
  X = T(:, 1:dim);
  malignant = T(:, end) == 0;
end
