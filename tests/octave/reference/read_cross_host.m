% Reads the problem and the models that our own host computed for it (written by the
% host test CrossHost), as a struct.
function f = read_cross_host ()
  fid = fopen (fullfile (getenv ("TOOLBOX_FIXTURES"), "cross_host.bin"), "r", "ieee-le");
  assert (fid >= 0, "no cross-host fixture");
  next = @() fread (fid, fread (fid, 1, "double"), "double");
  head = next ();
  dim = head(1); n = head(2);
  f.gamma = head(3); f.cost = head(4); f.tol = head(5);
  f.X = reshape (next (), dim, n);
  f.y = next ();
  f.Z = reshape (next (), dim, []);
  for name = {"greedy", "sampled"}
    m.alpha = next (); m.sv_index = next (); m.bias = next (); m.decision = next ();
    f.(name{1}) = m;
  end
  fclose (fid);
end
