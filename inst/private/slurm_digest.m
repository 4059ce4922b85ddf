function hex = slurm_digest(bytes)
% SLURM_DIGEST  The SHA-256 digest of bytes (a uint8 vector) as 64 lower-case hex
% digits: what names the inputs of skm_tune's Slurm engine and ties a record to them.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    hex = hash('sha256', char(bytes(:)'));
  else
    engine = java.security.MessageDigest.getInstance('SHA-256');
    engine.update(typecast(bytes(:), 'int8'));
    hex = lower(reshape(dec2hex(typecast(engine.digest(), 'uint8'), 2)', 1, []));
  end
end

%!assert(slurm_digest(uint8('abc')), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad')
%!assert(slurm_digest(uint8([])), 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855')
%!assert(slurm_digest(uint8([255, 0, 1])), '942e1e2a66a427b6551732f758bc314f22b9cdec9365a3425c9184de299392b5')
