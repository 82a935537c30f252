#!/usr/bin/env python3
"""Uses the library the ways a project outside the tree does, and checks each.

Usage:
    check_package.py installed BUILD_DIR WORK_DIR [CMAKE_ARGS...]
        `cmake --install` of BUILD_DIR into a temporary prefix: the layout; the examples built
        with find_package(quorin) and run; `cpack -G DEB`: the package's contents, and a program
        built against the unpacked package with pkg-config alone.
    check_package.py add-subdirectory SOURCE_DIR WORK_DIR [CMAKE_ARGS...]
        the examples built with quorin's sources added by add_subdirectory, and run.
    check_package.py fetch-content SOURCE_DIR WORK_DIR [CMAKE_ARGS...]
        a project taking quorin with FetchContent from SOURCE_DIR configures without Python and
        without quorin's tests and tool.
CMAKE_ARGS (e.g. -DCMAKE_CXX_COMPILER=...) go to every configure. WORK_DIR is made anew.
Exit status 0 when everything holds, 1 otherwise (the failing step's output is shown).
"""

import glob
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
JOBS = str(min(os.cpu_count() or 2, 8))


class Failed(Exception):
    pass


def step(what, command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    if result.returncode != 0:
        raise Failed(f"{what}: {' '.join(command)} exited with {result.returncode}\n"
                     f"{result.stdout[-4000:]}{result.stderr[-4000:]}")
    return result.stdout


def expect(condition, what):
    if not condition:
        raise Failed(what)


def build_examples(work, cmake_args, *how):
    binaries = os.path.join(work, "examples")
    step("configuring the examples", ["cmake", "-S", os.path.join(SOURCE, "examples"), "-B", binaries,
                                      "-DCMAKE_BUILD_TYPE=Release", *how, *cmake_args])
    step("building the examples", ["cmake", "--build", binaries, "-j", JOBS])
    print(step("running the examples", [sys.executable, os.path.join(HERE, "check_examples.py"), binaries]),
          end="")


def installed(build, work, cmake_args):
    prefix = os.path.join(work, "prefix")
    step("installing", ["cmake", "--install", build, "--prefix", prefix])
    for path in ("lib/libquorin.a", "include/quorin/quorin.h", "include/quorin/url/url.h",
                 "include/quorin/http/http_header_ids.inc", "lib/cmake/quorin/quorinConfig.cmake",
                 "lib/cmake/quorin/quorinConfigVersion.cmake", "lib/pkgconfig/quorin.pc", "bin/quorin-tool"):
        expect(os.path.isfile(os.path.join(prefix, path)), f"the install lacks {path}")
    for internal in ("platform", "frame", "core/lifecycle.h", "fs/file_layer.h", "http/wininet_binding.h"):
        expect(not os.path.exists(os.path.join(prefix, "include/quorin", internal)),
               f"the install holds the internal include/quorin/{internal}")
    build_examples(work, cmake_args, f"-DCMAKE_PREFIX_PATH={prefix}")

    packages = os.path.join(work, "deb")
    step("packaging", ["cpack", "-G", "DEB", "-B", packages, "--config", os.path.join(build, "CPackConfig.cmake")])
    debs = glob.glob(os.path.join(packages, "*.deb"))
    expect(len(debs) == 1, f"cpack made {debs}, not one package")
    contents = step("listing the package", ["dpkg-deb", "-c", debs[0]])
    for path in ("./usr/lib/libquorin.a", "./usr/include/quorin/quorin.h", "./usr/bin/quorin-tool",
                 "./usr/lib/cmake/quorin/quorinConfig.cmake", "./usr/lib/pkgconfig/quorin.pc"):
        expect(f" {path}\n" in contents, f"the package lacks {path}")
    root = os.path.join(work, "unpacked")
    step("unpacking the package", ["dpkg-deb", "-x", debs[0], root])

    # A program built with what pkg-config says of the unpacked package (and of the system's libcurl).
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(root, "usr/lib/pkgconfig"))
    cflags = step("pkg-config --cflags", ["pkg-config", "--cflags", "quorin"], env=env).split()
    libs = step("pkg-config --libs", ["pkg-config", "--libs", "quorin"], env=env).split()
    compiler = next((a.split("=", 1)[1] for a in cmake_args if a.startswith("-DCMAKE_CXX_COMPILER=")), "c++")
    # The program's own headers of the same names come first on its include path: once the library
    # names its headers only with the quorin/ prefix, none of them is taken for the library's.
    decoys = []
    if not any(flag.endswith("/include/quorin") for flag in cflags):
        for name in ("core/types.h", "url/url.h", "time/timestamp.h", "platform/win32.h"):
            os.makedirs(os.path.dirname(os.path.join(work, "own", name)), exist_ok=True)
            with open(os.path.join(work, "own", name), "w") as f:
                f.write(f'#error "the program\'s own {name} was taken for the library\'s"\n')
        decoys = ["-I" + os.path.join(work, "own")]
    program = os.path.join(work, "public-headers")
    step("building a program with pkg-config", [compiler, "-std=c++17", "-Wall", "-Werror", *decoys, *cflags,
                                                os.path.join(HERE, "public_headers.cpp"), "-o", program, *libs])
    output = step("running it", [program], env=dict(os.environ, LC_ALL="", LC_MESSAGES="", LANG="en_US.UTF-8"))
    expect(output == "0xE1000001 Unexpected EOF\n", f"the pkg-config program printed {output!r}")
    print("installed: layout, find_package, cpack -G DEB and pkg-config hold")


def add_subdirectory(source, work, cmake_args):
    build_examples(work, cmake_args, f"-DQUORIN_SOURCE_DIR={source}")
    print("add_subdirectory: the examples build and run")


def fetch_content(source, work, cmake_args):
    step("configuring a FetchContent project", [
        "cmake", "-S", os.path.join(HERE, "fetch_content"), "-B", os.path.join(work, "build"),
        f"-DQUORIN_SOURCE_DIR={source}", "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON", *cmake_args])
    print("FetchContent: configures as a dependency, without Python")


def main(argv):
    modes = {"installed": installed, "add-subdirectory": add_subdirectory, "fetch-content": fetch_content}
    if len(argv) < 4 or argv[1] not in modes:
        print(__doc__, file=sys.stderr)
        return 2
    work = os.path.abspath(argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        modes[argv[1]](os.path.abspath(argv[2]), work, argv[4:])
    except (Failed, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
