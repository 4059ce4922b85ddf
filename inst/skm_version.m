function v = skm_version ()
% SKM_VERSION  Version of the sparse kernel toolbox, as a string.
%
%   v = skm_version ()
%
%   The version of this toolbox, for instance to record in a saved model.  The
%   build and the package read it from this file.
%
%   See also SKM_FIT.
  v = '2.0.0';
end
