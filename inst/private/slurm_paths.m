function paths = slurm_paths(folder)
% SLURM_PATHS  The files of skm_tune's Slurm engine in its folder, for both sides.
%
%   paths = slurm_paths(folder)
%
%   marker   skm_slurm.txt, whose first line (marker_line) makes the folder ours
%   job      job.skd: the folders the tasks add to their path, in the order of
%            the session's path
%   script   task.sh: the batch script of every array task
%   arrays   <digest>.skd: each distinct sample or target matrix, once
%   chunks   <digest>.skd: one call of a trainer, its matrices named by digest
%   records  <digest>.skd: the fits of the chunk of that digest, written by rename
%   errors   <digest>.skd: why the chunk of that digest failed on its node
%   tasks    <t>.txt: the digests of the chunks of array task t, one a line
%   logs     <job>-<t>.log: what array task t of job <job> printed
%   ours     the names of the files the engine makes in those folders (temporary
%            ones begin with .tmp-); nothing else is ever removed
  paths = struct('folder', folder, 'marker', fullfile(folder, 'skm_slurm.txt'), ...
                 'marker_line', 'skm_tune Slurm folder, format 1', ...
                 'job', fullfile(folder, 'job.skd'), 'script', fullfile(folder, 'task.sh'), ...
                 'subfolders', {{'arrays', 'chunks', 'records', 'errors', 'tasks', 'logs'}}, ...
                 'ours', '^([0-9a-f]{64}[.]skd|[0-9]+[.]txt|[0-9]+-[0-9]+[.]log|[.]tmp-.*)$');
  for k = 1:numel(paths.subfolders)
    paths.(paths.subfolders{k}) = fullfile(folder, paths.subfolders{k});
  end
end
