"""Content-identifier service of the demo stand-in engine."""
