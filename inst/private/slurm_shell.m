function command = slurm_shell(words)
% SLURM_SHELL  A command line for the POSIX shell that the host's system() runs, in
% which every word of the cell words is one argument, exactly as given.
%
%   command = slurm_shell(words)
%
%   A word of letters, digits and _./=:,+@%- stays as it is; any other is put in
%   single quotes, each of its own single quotes written as '\'' (close, an escaped
%   quote, open again), so that no space, quote, ;, $(...), backquote, glob or newline
%   in it means anything to the shell.  A word holding a NUL, which no argument can
%   carry, is refused with skm:clusterArgs.
  quoted = cell(1, numel(words));
  for k = 1:numel(words)
    w = words{k};
    if any(w == char(0))
      error('skm:clusterArgs', 'slurm_shell: argument %d holds a NUL character, which no command argument can carry', k);
    end
    if isempty(regexp(w, '^[A-Za-z0-9_./=:,+@%-]+$', 'once'))
      w = ['''' strrep(w, '''', '''\''''') ''''];
    end
    quoted{k} = w;
  end
  command = strjoin(quoted, ' ');
end

%!test
%! % Hostile words reach the program one for one: printf '%s\0' echoes each argument
%! % followed by a NUL.
%! words = {'a b', 'it''s', '"dq"', 'x;y', '$(touch pwned)', '`id`', ['line1', char(10), 'line2'], ...
%!          '*', '~', '', '--comment=a b', '\', '''''', '-x', 'plain_word.m', '&&', '|', '>out', '%j'};
%! command = slurm_shell([{'printf', '%s\0'}, words]);
%! here = pwd();
%! folder = tempname();
%! mkdir(folder);
%! cd(folder);
%! unwind_protect
%!   [status, out] = system(command);
%!   assert(status, 0);
%!   got = strsplit(out(1:end - 1), char(0), 'CollapseDelimiters', false);
%!   assert(got, words);
%!   assert(numel(dir(folder)), 2);   % no file was made: no redirection, no command ran
%! unwind_protect_cleanup
%!   cd(here);
%!   rmdir(folder, 's');
%! end_unwind_protect

%!assert(slurm_shell({'sbatch', '--parsable', '--array=1-4', '/a/b.sh'}), 'sbatch --parsable --array=1-4 /a/b.sh')
%!assert(slurm_shell({'it''s'}), '''it''\''''s''')
%!error id=skm:clusterArgs slurm_shell({'a', ['b', char(0)]})
