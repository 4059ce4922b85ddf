function T = class_targets(code, n_classes)
% CLASS_TARGETS  The +1/-1 outputs of class positions: one output for two classes
% (+1 for the second), one per class for more.
  if n_classes == 2
    T = 2 * double(code(:) == 2) - 1;
  else
    T = 2 * double(bsxfun(@eq, code(:), 1:n_classes)) - 1;
  end
end
