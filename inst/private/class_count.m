function k = class_count(classes)
% CLASS_COUNT  The number of classes in a class list (char lists hold one per row).
  if ischar(classes)
    k = size(classes, 1);
  else
    k = numel(classes);
  end
end
