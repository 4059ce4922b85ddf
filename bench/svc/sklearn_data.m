function [X, y] = sklearn_data(name)
% SKLEARN_DATA  A small data set that python3-sklearn ships, as samples (rows) and
% labels or targets: 'iris', 'wine', 'breast_cancer', 'digits' or 'diabetes'.
  folder = '/usr/lib/python3/dist-packages/sklearn/datasets/data';
  switch name
    case {'iris', 'wine', 'breast_cancer'}
      file = fullfile(folder, [strrep(name, 'wine', 'wine_data') '.csv']);
      table = dlmread(file, ',', 1, 0);   % the first row: counts and class names
      X = table(:, 1:end - 1);
      y = table(:, end);
    case 'digits'
      table = sscanf(strrep(gunzipped(fullfile(folder, 'digits.csv.gz')), ',', ' '), '%f');
      table = reshape(table, 65, [])';
      X = table(:, 1:64);
      y = table(:, 65);
    case 'diabetes'
      X = reshape(sscanf(gunzipped(fullfile(folder, 'diabetes_data_raw.csv.gz')), '%f'), 10, [])';
      y = sscanf(gunzipped(fullfile(folder, 'diabetes_target.csv.gz')), '%f');
    otherwise
      error('sklearn_data: unknown data set ''%s''', name);
  end
end

function text = gunzipped(file)
  [status, text] = system(sprintf('gzip -dc ''%s''', file));
  if status ~= 0
    error('sklearn_data: cannot read %s', file);
  end
end
