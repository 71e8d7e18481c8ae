"""Core pieces of the demo stand-in engine: bencoding, torrent definition."""
