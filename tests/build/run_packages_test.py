"""What `scripts/run` configures must be found in what `scripts/setup run`
installs, as on a fresh machine that has nothing else.

Runs the real scripts/run with `cmake` and `pkg-config` on PATH replaced by
wrappers: the first traces the configuration (and stops before building), the
second logs every module asked for. Every lookup the project's own CMake files
make (pkg-config modules, find_package, find_program, find_library, ...) is
mapped to the Debian package that owns what it found, and that package must be
one scripts/setup run lists, a dependency of one, or essential.

Usage: run_packages_test.py SOURCE-DIR CMAKE
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

FIND_COMMANDS = {"find_package", "find_program", "find_library", "find_file", "find_path"}
VERSION_OPERATORS = {"<", ">", "=", "<=", ">=", "!=", "=="}


def packages_owning(path):
    """The packages dpkg says own path ({} when none does)."""
    candidates = [path, os.path.realpath(path)]
    # /usr is merged here, but dpkg may know a file by its old /bin or /lib name.
    candidates += [c[len("/usr"):] for c in list(candidates) if c.startswith("/usr/")]
    for candidate in candidates:
        out = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if out.returncode != 0:
            continue
        owners = set()
        for line in out.stdout.splitlines():
            if line.startswith("diversion ") or ": " not in line:
                continue
            for name in line.split(": ", 1)[0].split(","):
                owners.add(name.strip().split(":")[0])
        if owners:
            return owners
    return set()


def allowed_packages(source_dir):
    listed = subprocess.run([os.path.join(source_dir, "scripts/setup"), "--list", "run"],
                            capture_output=True, text=True, check=True).stdout.split()
    allowed = set(listed)
    depends = subprocess.run(["apt-cache", "depends", "--recurse", "--important", "--installed"]
                             + listed, capture_output=True, text=True)
    for line in depends.stdout.splitlines():
        if line and not line.startswith(" "):
            allowed.add(line.strip().strip("<>").split(":")[0])
    essential = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Essential}\\n"],
                               capture_output=True, text=True, check=True).stdout
    for line in essential.splitlines():
        name, _, flag = line.partition(" ")
        if flag == "yes":
            allowed.add(name)
    return listed, allowed


def read_cache(build_dir):
    cache = {}
    path = os.path.join(build_dir, "CMakeCache.txt")
    if not os.path.exists(path):
        return cache
    with open(path) as f:
        for line in f:
            if line.startswith(("#", "//")) or "=" not in line or ":" not in line:
                continue
            key, _, value = line.rstrip("\n").partition("=")
            cache[key.split(":")[0]] = value
    return cache


def found(value):
    return bool(value) and not value.endswith("-NOTFOUND") and os.path.exists(value)


def write_wrapper(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def main():
    source_dir = os.path.realpath(sys.argv[1])
    real_cmake = sys.argv[2]
    real_pkg_config = shutil.which("pkg-config")
    if not real_pkg_config:
        print("FAIL: no pkg-config on PATH")
        return 1
    listed, allowed = allowed_packages(source_dir)
    failures = []

    with tempfile.TemporaryDirectory() as work:
        bin_dir = os.path.join(work, "bin")
        build_dir = os.path.join(work, "build")
        trace = os.path.join(work, "trace.json")
        pc_log = os.path.join(work, "pkg-config.log")
        os.mkdir(bin_dir)
        # The build directory is always the test's own, whatever scripts/run asks.
        write_wrapper(os.path.join(bin_dir, "cmake"), f"""#!/bin/bash
args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --build) echo "run_packages_test: stopped before building" >&2; exit 97 ;;
        -B) args+=(-B '{build_dir}'); shift ;;
        -B*) args+=(-B '{build_dir}') ;;
        *) args+=("$1") ;;
    esac
    shift
done
exec '{real_cmake}' "${{args[@]}}" --trace-expand --trace-format=json-v1 \\
    --trace-redirect='{trace}'
""")
        write_wrapper(os.path.join(bin_dir, "pkg-config"), f"""#!/bin/bash
printf '%s\\0' "$@" >>'{pc_log}'
printf '\\n' >>'{pc_log}'
exec '{real_pkg_config}' "$@"
""")
        write_wrapper(os.path.join(bin_dir, "apt-get"), """#!/bin/bash
echo "run_packages_test: scripts/setup run would install here: apt-get $*" >&2
exit 1
""")
        env = dict(os.environ)
        env["PATH"] = bin_dir + os.pathsep + env["PATH"]
        env["PKG_CONFIG"] = os.path.join(bin_dir, "pkg-config")
        env["QUORLIN_BUILD_DIR"] = build_dir
        run = subprocess.run([os.path.join(source_dir, "scripts/run")], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=240)
        if run.returncode != 97:
            failures.append(f"scripts/run did not configure (status {run.returncode}):\n"
                            + "\n".join("    " + l for l in run.stderr.splitlines()[-25:]))

        cache = read_cache(build_dir)
        calls = []
        if os.path.exists(trace):
            with open(trace) as f:
                for line in f:
                    entry = json.loads(line)
                    if entry.get("cmd") in FIND_COMMANDS:
                        calls.append(entry)

        def cached_file(var, args):
            value = cache.get(var, "")
            if not found(value):
                return None
            if os.path.isdir(value) and "NAMES" in args:
                for name in args[args.index("NAMES") + 1:]:
                    if os.path.exists(os.path.join(value, name)):
                        return os.path.join(value, name)
            elif os.path.isdir(value) and len(args) > 1:
                if os.path.exists(os.path.join(value, args[1])):
                    return os.path.join(value, args[1])
            return value

        # What each lookup found, as files: (what was looked for, where, files).
        lookups = []
        for entry in calls:
            if not entry["file"].startswith(source_dir + os.sep):
                continue
            args = entry["args"]
            where = f"{os.path.relpath(entry['file'], source_dir)}:{entry['line']}"
            if entry["cmd"] != "find_package":
                file = cached_file(args[0], args)
                lookups.append((f"{entry['cmd']}({args[0]})", where, [file] if file else []))
                continue
            name = args[0]
            if name == "PkgConfig":
                lookups.append(("find_package(PkgConfig)", where, [real_pkg_config]))
                continue
            files = []
            config_dir = cache.get(f"{name}_DIR", "")
            if found(config_dir):
                for config in (f"{name}Config.cmake", f"{name.lower()}-config.cmake"):
                    if os.path.exists(os.path.join(config_dir, config)):
                        files.append(os.path.join(config_dir, config))
            for inner in calls:
                if os.path.basename(inner["file"]) == f"Find{name}.cmake" and \
                        inner["cmd"] != "find_package":
                    file = cached_file(inner["args"][0], inner["args"])
                    if file:
                        files.append(file)
            lookups.append((f"find_package({name})", where, files))

        modules = set()
        if os.path.exists(pc_log):
            with open(pc_log, "rb") as f:
                for call in f.read().split(b"\n"):
                    args = [a.decode() for a in call.split(b"\0") if a]
                    skip = False
                    for arg in args:
                        if skip:
                            skip = False
                        elif arg in VERSION_OPERATORS:
                            skip = True
                        elif not arg.startswith("-"):
                            modules.add(arg)
        for module in sorted(modules):
            path = subprocess.run([real_pkg_config, "--path", module], capture_output=True,
                                  text=True).stdout.strip()
            lookups.append((f"pkg-config {module}", "", [path] if path else []))

        if not lookups:
            failures.append("the configuration made no lookup at all (trace or wrapper broken)")
        for what, where, files in lookups:
            at = f" ({where})" if where else ""
            if not files:
                failures.append(f"{what}{at}: nothing installed here provides it, "
                                "so no package of scripts/setup run does")
                continue
            owners = set()
            for file in files:
                owners |= packages_owning(file)
            if not owners & allowed:
                failures.append(f"{what}{at}: found in {', '.join(sorted(owners)) or files[0]}, "
                                "which scripts/setup run does not install")
            else:
                print(f"ok: {what}{at} from {', '.join(sorted(owners & allowed))}")

    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        print(f"scripts/setup run lists: {' '.join(listed)}")
        return 1
    print(f"scripts/run: {len(lookups)} lookups, each from a package scripts/setup run installs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
