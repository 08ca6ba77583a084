"""Builds the ntsim package with the standard library alone (PEP 517 and PEP 660 hooks).

pip runs these hooks for ``pip install ./python`` without fetching anything. Run as a program,
``ntsim_build.py tree DEST`` lays the package out in DEST as an installed wheel would be (the
package and its .dist-info), for the build tree and for ``make install``.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import sys
import tarfile
import tomllib
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "ntsim"


def _project() -> dict:
    with open(os.path.join(HERE, "pyproject.toml"), "rb") as file:
        return tomllib.load(file)["project"]


def version() -> str:
    """The version that ntsim/__init__.py states: the package's one place for it."""
    with open(os.path.join(HERE, PACKAGE, "__init__.py"), encoding="utf-8") as file:
        match = re.search(r'^__version__ = "([^"]+)"$', file.read(), re.MULTILINE)
    if not match:
        raise RuntimeError(f"{PACKAGE}/__init__.py states no __version__")
    return match.group(1)


def _dist_info() -> str:
    return f"{PACKAGE}-{version()}.dist-info"


def _metadata() -> str:
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version()}",
             f"Summary: {project['description']}", f"Requires-Python: {project['requires-python']}",
             f"License: {project['license']['text']}"]
    lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {requirement}; extra == "{extra}"' for requirement in requirements]
    readme = os.path.join(HERE, project.get("readme", "README.md"))
    text = ""
    if os.path.exists(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as file:
            text = file.read()
    return "\n".join(lines) + "\n\n" + text


def _entry_points() -> str:
    text = ""
    for group, entries in _project().get("entry-points", {}).items():
        text += f"[{group}]\n" + "".join(f"{name} = {target}\n" for name, target in entries.items()) + "\n"
    return text


_WHEEL = "Wheel-Version: 1.0\nGenerator: ntsim_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _package_files() -> list[tuple[str, bytes]]:
    files = []
    for name in sorted(os.listdir(os.path.join(HERE, PACKAGE))):
        if name.endswith(".py"):
            with open(os.path.join(HERE, PACKAGE, name), "rb") as file:
                files.append((f"{PACKAGE}/{name}", file.read()))
    return files


def _distribution_files() -> list[tuple[str, bytes]]:
    info = _dist_info()
    files = [(f"{info}/METADATA", _metadata().encode()), (f"{info}/WHEEL", _WHEEL.encode()),
             (f"{info}/entry_points.txt", _entry_points().encode())]
    license_file = os.path.join(HERE, "..", "LICENSE")
    if os.path.exists(license_file):
        with open(license_file, "rb") as file:
            files.append((f"{info}/LICENSE", file.read()))
    return files


def _record(files: list[tuple[str, bytes]]) -> tuple[str, bytes]:
    rows = []
    for name, data in files:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        rows.append(f"{name},sha256={digest},{len(data)}")
    record = f"{_dist_info()}/RECORD"
    rows.append(f"{record},,")
    return record, ("\n".join(rows) + "\n").encode()


def _write_wheel(directory: str, files: list[tuple[str, bytes]]) -> str:
    files = files + _distribution_files()
    files.append(_record(files))
    name = f"{PACKAGE}-{version()}-py3-none-any.whl"
    with zipfile.ZipFile(os.path.join(directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            info = zipfile.ZipInfo(path, date_time=(2026, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            wheel.writestr(info, data, zipfile.ZIP_DEFLATED)
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


get_requires_for_build_sdist = get_requires_for_build_editable = get_requires_for_build_wheel


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = os.path.join(metadata_directory, _dist_info())
    os.makedirs(info, exist_ok=True)
    for path, data in _distribution_files():
        with open(os.path.join(metadata_directory, path), "wb") as file:
            file.write(data)
    return _dist_info()


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _package_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The source folder itself on the path: changes to the package take effect at once.
    return _write_wheel(wheel_directory, [(f"_{PACKAGE}_editable.pth", (HERE + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    base = f"{PACKAGE}-{version()}"
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        for path in ["pyproject.toml", "README.md", "backend/ntsim_build.py"] + [p for p, _ in _package_files()]:
            if os.path.exists(os.path.join(HERE, path)):
                sdist.add(os.path.join(HERE, path), f"{base}/{path}")
        pkg_info = _metadata().encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(pkg_info)
        sdist.addfile(info, io.BytesIO(pkg_info))
    return name


def install_tree(destination: str):
    """The package and its .dist-info in ``destination``, as pip would install them."""
    files = _package_files() + _distribution_files()
    files.append(_record(files))
    for path, data in files:
        target = os.path.join(destination, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        # Rewritten only when changed, so that a build that changes nothing touches nothing.
        if os.path.exists(target):
            with open(target, "rb") as file:
                if file.read() == data:
                    continue
        with open(target, "wb") as file:
            file.write(data)
    # An older version's metadata would make two distributions of one package.
    for name in os.listdir(destination):
        if name.startswith(f"{PACKAGE}-") and name.endswith(".dist-info") and name != _dist_info():
            for leftover in os.listdir(os.path.join(destination, name)):
                os.remove(os.path.join(destination, name, leftover))
            os.rmdir(os.path.join(destination, name))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "tree":
        install_tree(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "version":
        print(version())
    else:
        sys.exit("usage: ntsim_build.py tree DESTINATION | version")
