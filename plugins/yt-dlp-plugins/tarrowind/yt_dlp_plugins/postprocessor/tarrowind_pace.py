# Tarrowind's pace for one run of yt-dlp: a download starts no sooner than `seconds` after
# the start of the one before it. yt-dlp's own --sleep-interval pauses that long before
# every download, on top of the time the page took; measured from the previous start, the
# pause overlaps the work, and a site still never sees two videos start closer together.
# The pictures of one photo post (a playlist of them) are one post: they follow each other
# without a pause, as a browser showing the post fetches them.
#
# Tarrowind runs it before each download:
#   --use-postprocessor "TarrowindPace:when=before_dl;seconds=0.5"
# Only yt-dlp's stable postprocessor API is used.

import time

from yt_dlp.postprocessor.common import PostProcessor


class TarrowindPacePP(PostProcessor):
    def __init__(self, downloader=None, seconds='0.5', **kwargs):
        super().__init__(downloader)
        try:
            self._seconds = max(0.0, float(seconds))
        except ValueError:
            self._seconds = 0.5
        self._last_start = None
        self._last_post = None

    def run(self, info):
        post = info.get('playlist_id') if info.get('playlist_index') else None
        if post is not None and post == self._last_post:
            return [], info
        self._last_post = post
        now = time.monotonic()
        if self._last_start is not None:
            wait = self._last_start + self._seconds - now
            if wait > 0:
                time.sleep(wait)
                now = time.monotonic()
        self._last_start = now
        return [], info
