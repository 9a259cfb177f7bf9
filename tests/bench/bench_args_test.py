#!/usr/bin/env python3
"""The benchmarks' command lines: --help prints the usage and ends with 0; an
unknown option, a second folder, a value that is not a number or is missing
prints the usage and ends with 2. None of them may create anything on the way
(each would otherwise write a whole disc image into a folder named after the
option).

bench_args_test.py run_window_bench.sh BENCHMARK..."""
import os
import re
import subprocess
import sys
import tempfile


RUNTIME = tempfile.mkdtemp()  # Qt's own runtime folder, apart from what is watched
os.chmod(RUNTIME, 0o700)


def run(program, args, cwd):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=cwd, XDG_RUNTIME_DIR=RUNTIME)
    p = subprocess.run([program] + args, cwd=cwd, env=env, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def main():
    script, benches = os.path.abspath(sys.argv[1]), [os.path.abspath(b) for b in sys.argv[2:]]
    failures = []
    for program in [script] + benches:
        name = os.path.basename(program)
        with tempfile.TemporaryDirectory() as cwd:
            code, out, err = run(program, ["--help"], cwd)
            if code != 0 or not out.startswith("usage: " + name):
                failures.append(f"{name} --help: status {code}\n{out}{err}")
                continue
            usage = out.splitlines()[0]
            cases = [["--no-such-option"], ["-x"], ["first", "second"]]
            number = re.search(r"\[(--[a-z]+) N\]", usage)
            if number:
                option = number.group(1)
                cases += [[option, "many"], [option + "=7x"], [option]]
            for args in cases:
                code, out, err = run(program, args, cwd)
                if code != 2 or usage not in err:
                    failures.append(f"{name} {' '.join(args)}: status {code}, expected 2 and the usage\n{out}{err}")
            left = os.listdir(cwd)
            if left:
                failures.append(f"{name} created {left}")
    for f in failures:
        print(f)
    print(f"{len(benches) + 1} benchmarks, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
