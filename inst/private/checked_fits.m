function fits = checked_fits(reply, chunk, where)
% CHECKED_FITS  The reply of a trainer to one chunk of fits (FIT_CHUNKS), judged as
% data before anything of it is used, and remade from the plain data that skm_tune reads.
%
%   fits = checked_fits(reply, chunk, where)
%
%   reply is what came back, which from a server of a cluster may be anything; chunk
%   the struct that was sent (trainer, X, Y, opts.batch: samples, outputs,
%   validation, max_sv); where names the chunk and where it ran, for the message.  The
%   reply must be, as the trainer returns it, a numel(batch) x 1 struct array of
%   exactly the fields alpha, sv_index, n_sv, bias and info, every info a struct of
%   exactly max_residual, stop and seconds, and validation_mse and
%   validation_accuracy for a fit with validation columns, each a real full double
%   array of its size (stop a char row, one of the trainer's reasons) and, where
%   skm_tune reads it, of values the trainer can give.  Classes are read with builtin('class'), so no method
%   of the reply's own runs, and nothing is called, indexed or converted before its
%   class is known.  fits is a numel(batch) x 1 struct array of stop, validation_mse,
%   validation_accuracy ([] without validation), alpha, sv_index and bias.  Anything
%   else raises skm:reply, naming where it came from and what is wrong.
  batch = chunk.opts.batch;
  n_fits = numel(batch);
  most = plugin_limits('skm_tune').capacity.(strtok(chunk.trainer, '_'));
  expect(is_class(reply, 'struct') && isequal(size(reply), [n_fits, 1]) && ...
         same_fields(reply, {'alpha', 'sv_index', 'n_sv', 'bias', 'info'}), ...
         where, 'FITS', sprintf('a %d x 1 struct array of the fields alpha, sv_index, n_sv, bias and info', n_fits), reply);
  fits = struct('stop', cell(n_fits, 1), 'validation_mse', [], 'validation_accuracy', [], ...
                'alpha', [], 'sv_index', [], 'bias', []);
  for b = 1:n_fits
    fit = reply(b);
    name = sprintf('FITS(%d)', b);
    outputs = numel(field_or(batch(b), 'outputs', 1:size(chunk.Y, 2)));
    validating = ~isempty(field_or(batch(b), 'validation', []));
    limit = min([most, numel(batch(b).samples), field_or(batch(b), 'max_sv', Inf)]);
    n_sv = fit.n_sv;
    expect(doubles(n_sv, [1, 1]) && n_sv == round(n_sv) && n_sv >= 0 && n_sv <= limit, ...
           where, [name '.n_sv'], sprintf('a whole number from 0 to %d', limit), n_sv);
    expect(doubles(fit.alpha, [n_sv, outputs]), ...
           where, [name '.alpha'], sprintf('a %d x %d real double matrix', n_sv, outputs), fit.alpha);
    expect(doubles(fit.sv_index, [n_sv, 1]) && all(ismember(fit.sv_index, batch(b).samples)), ...
           where, [name '.sv_index'], sprintf('%d of the fit''s sample columns', n_sv), fit.sv_index);
    expect(doubles(fit.bias, [1, outputs]), ...
           where, [name '.bias'], sprintf('a 1 x %d real double row', outputs), fit.bias);
    info = fit.info;
    fields = {'max_residual', 'stop', 'seconds', 'validation_mse', 'validation_accuracy'};
    fields = fields(1:3 + 2 * validating);
    expect(is_class(info, 'struct') && isscalar(info) && same_fields(info, fields), ...
           where, [name '.info'], ['a struct of the fields ' strjoin(fields, ', ')], info);
    name = [name '.info'];
    reasons = {'tol', 'max_sv', 'capacity', 'all selected', 'repeat', 'patience', 'nan'};
    stop = info.stop;
    expect(is_class(stop, 'char') && size(stop, 1) == 1 && ndims(stop) == 2 && any(strcmp(stop, reasons)), ...
           where, [name '.stop'], ['one of ''' strjoin(reasons, ''', ''') ''''], stop);
    residual = info.max_residual;
    % A NaN residual ends a fit: it can only be the last.
    expect(doubles(residual, [n_sv + 1, 1]) && all(residual(1:end - 1) >= 0) && ...
           (residual(end) >= 0 || isnan(residual(end))), ...
           where, [name '.max_residual'], sprintf('%d x 1 real doubles, not negative, NaN only at the end', ...
                                                  n_sv + 1), residual);
    expect(doubles(info.seconds, [1, 1]) && isfinite(info.seconds) && info.seconds >= 0, ...
           where, [name '.seconds'], 'a finite real double, not negative', info.seconds);
    if ~validating
      fits(b) = struct('stop', stop, 'validation_mse', [], 'validation_accuracy', [], 'alpha', fit.alpha, ...
                       'sv_index', fit.sv_index, 'bias', fit.bias);
      continue;
    end
    mse = info.validation_mse;
    % The row of a NaN residual may be NaN too.
    expect(doubles(mse, [n_sv + 1, outputs]) && all(all(mse(1:end - isnan(residual(end)), :) >= 0)) && ...
           all(mse(end, :) >= 0 | isnan(mse(end, :))), ...
           where, [name '.validation_mse'], sprintf(['a %d x %d real double matrix, not negative, NaN only ' ...
                                                    'in the row of a NaN residual'], n_sv + 1, outputs), mse);
    accuracy = info.validation_accuracy;
    expect(doubles(accuracy, [n_sv + 1, 1]) && all(accuracy >= 0 & accuracy <= 1), ...
           where, [name '.validation_accuracy'], sprintf('%d x 1 real doubles from 0 to 1', n_sv + 1), accuracy);
    fits(b) = struct('stop', stop, 'validation_mse', mse, 'validation_accuracy', accuracy, 'alpha', fit.alpha, ...
                     'sv_index', fit.sv_index, 'bias', fit.bias);
  end
end

function ok = is_class(v, name)
  ok = strcmp(builtin('class', v), name);
end

function ok = doubles(v, shape)
  % A real full double array of that size: plain numbers and nothing else.
  ok = is_class(v, 'double') && isreal(v) && ~issparse(v) && isequal(size(v), shape);
end

function ok = same_fields(s, names)
  ok = isequal(sort(fieldnames(s)), sort(names(:)));
end

function value = field_or(s, name, fallback)
  value = fallback;
  if isfield(s, name) && ~isempty(s.(name))
    value = s.(name);
  end
end

function expect(ok, where, name, wanted, given)
  if ~ok
    error('skm:reply', 'skm_tune: %s is refused, and nothing of it used: %s must be %s; got %s', ...
          where, name, wanted, described(given));
  end
end

function text = described(v)
  % What was given, by its builtin class alone where it is not plain data.
  type = builtin('class', v);
  if strcmp(type, 'struct')
    text = sprintf('%s with the fields %s', shown(v), strjoin(fieldnames(v)', ', '));
  elseif any(strcmp(type, {'double', 'single', 'logical', 'char', 'int8', 'uint8', 'int16', 'uint16', ...
                           'int32', 'uint32', 'int64', 'uint64', 'cell'}))
    text = shown(v);
  else
    text = sprintf('a %s', type);
  end
end
