"""Demo stand-in for the engine's compatibility importer.

``compat`` is a real path hook: the import system offers it each path entry
it has not seen before (the launcher puts it at the front of
sys.path_hooks). The stand-in has no archive to serve, so it declines every
entry by raising ImportError, and the import system carries on with the
next hook and the ordinary file-system import, exactly as if it were absent.
"""


def compat(path_entry):
    """Path hook that handles no entry: always raises ImportError."""
    raise ImportError('pycompat stand-in does not handle %r' % (path_entry,))
