"""brivaneengine: demo stand-in for the engine's compatibility package.

Only ``brivaneengine.pycompat`` is provided; see its docstring.
"""
