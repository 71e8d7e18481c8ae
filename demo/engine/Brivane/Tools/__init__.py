"""Tools of the demo stand-in engine: each reports its call and returns."""
