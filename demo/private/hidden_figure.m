function h = hidden_figure(position)
% HIDDEN_FIGURE  A figure that is drawn without a display.
%
%   In Octave the gnuplot toolkit is the one that draws without a display; MATLAB
%   draws invisible figures as they are.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    warning('off', 'Octave:gnuplot-graphics');
    graphics_toolkit('gnuplot');
  end
  h = figure('visible', 'off', 'position', position);
end
