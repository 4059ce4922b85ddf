function trainer = default_trainer(largest_fit)
% DEFAULT_TRAINER  skm_fit's default Trainer for a largest fit of that many samples.
  if largest_fit <= fit_defaults().greedy_most_samples
    trainer = 'greedy';
  else
    trainer = 'sampled';
  end
end
