"""The bench's scripts, whose file names hold a hyphen, loaded as modules."""
import importlib.machinery
import os
import types

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, filename):
    """The module `name` run from `filename` (a script of this folder)."""
    loader = importlib.machinery.SourceFileLoader(name, os.path.join(HERE, filename))
    mod = types.ModuleType(name)
    mod.__file__ = loader.path
    mod.__loader__ = loader
    loader.exec_module(mod)
    return mod
