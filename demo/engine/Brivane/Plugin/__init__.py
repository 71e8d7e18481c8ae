"""Front ends of the demo stand-in engine: each reports its call and returns."""
