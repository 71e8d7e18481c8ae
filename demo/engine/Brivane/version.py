"""Version of the demo stand-in engine (not a release of the real engine)."""

VERSION = '3.1.0'
VERSION_REV = '1742'
