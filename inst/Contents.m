% Sparse kernel toolbox: least-squares kernel models with few support vectors.
% Version 2.0.0 24-Dec-2026
%
% Samples are the rows of X.  Labels may be numeric, logical, char (one per row) or a
% cell array of strings; numeric targets, a vector or a matrix of outputs, give
% regression.  help skm gives the same list.
%
% Models
%   skm_fit        - Fit a sparse kernel model: classes or regression, samples as rows.
%   skm_predict    - Labels or values of a sparse kernel model on new samples (rows).
%   skm_tune       - Choose Gamma, Cost and the model size of SKM_FIT by cross-validation.
%   skm_summary    - A few lines that describe a sparse kernel model.
%   skm_folds      - Parts for cross-validation, stratified by class and fixed by a seed.
%
% Data
%   skm_read_idx   - Read an array from an IDX file, gzipped or not (the MNIST file format).
%
% The plug-ins beneath (samples as columns)
%   greedy_train   - Fit a sparse least-squares SVM with a Gaussian kernel by greedy selection.
%   sampled_train  - Fit a sparse least-squares SVM by greedy selection among random candidates.
%   kernel_predict - Evaluate a Gaussian-kernel model on new samples.
%
% The toolbox itself
%   skm_selftest   - Check that the toolbox works in this host: fit, predict, tune, errors.
%   skm_version    - Version of the sparse kernel toolbox, as a string (the one above).
