function varargout = greedy_train(varargin)
% The cluster test's stand-in for greedy_train, copied as greedy_train.m beside a link
% real_greedy_train.mex to the plug-in.  On a Slurm node (SLURM_JOB_ID set) it logs
% every batch call to calls.log (the array's job and the first held-out sample of the
% batch, which names the part), fails the call whose batch holds out first the sample
% that the file fail_validation names, and waits while the file hold exists; anywhere
% else, and then, it is the plug-in.
  here = fileparts(mfilename('fullpath'));
  if ~isempty(getenv('SLURM_JOB_ID')) && nargin >= 7 && isfield(varargin{7}, 'batch')
    first = varargin{7}.batch(1).validation(1);
    fid = fopen(fullfile(here, 'calls.log'), 'a');
    fprintf(fid, '%s %d\n', getenv('SLURM_ARRAY_JOB_ID'), first);
    fclose(fid);
    fault = fullfile(here, 'fail_validation');
    if exist(fault, 'file') && first == str2double(fileread(fault))
      error('slurm_check:fault', 'a fault that the test put in the chunk that holds out sample %d first', first);
    end
    while exist(fullfile(here, 'hold'), 'file')
      pause(0.2);
    end
  end
  [varargout{1:max(1, nargout)}] = real_greedy_train(varargin{:});
end
