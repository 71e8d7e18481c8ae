"""Brivane: demo stand-in for the engine's packages.

This tree is NOT the streaming engine. It offers only the names and call
shapes that the ``core`` launcher reaches (the version module, the torrent
definition, the content-identifier service, four tools and three front
ends), so that ``./brivane`` can be tried and tested without the engine.
The tools and front ends print one line saying how they were called and
return; the torrent definition reads real .torrent files.
"""
