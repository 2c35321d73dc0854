# The files Tarrowind saves beside a video, finished once yt-dlp has moved them into place:
#   cover=1        the cover yt-dlp wrote (--write-thumbnail) gets the extension of what it
#                  is (JPEG, PNG, WebP, GIF, HEIC, AVIF), read from its first bytes: yt-dlp
#                  names it after its address, and TikTok's covers end in ".image".
#   time=publish   the files beside the video (the caption's NAME.txt, the cover, the
#                  subtitles) are dated by the post's publish time (its timestamp, else its
#                  upload date at midnight UTC); without either they keep the time they were
#                  written. The video itself Tarrowind dates once it has checked it: a file
#                  dated in the past no longer shows that this run wrote it.
#
# Tarrowind runs it after the files are in place, and only with what the user chose:
#   --use-postprocessor "TarrowindFiles:when=after_move;cover=1;time=publish"
# A file it cannot read or touch is left as it is, with a warning. Only yt-dlp's stable
# postprocessor API is used.

import calendar
import os
import time

from yt_dlp.postprocessor.common import PostProcessor

# The first bytes of each kind of picture a site serves as a cover, and its extension.
_SIGNATURES = (
    (0, b'\xff\xd8\xff', 'jpg'),
    (0, b'\x89PNG\r\n\x1a\n', 'png'),
    (0, b'GIF8', 'gif'),
    (8, b'WEBP', 'webp'),
    (4, b'ftypavif', 'avif'),
    (4, b'ftypheic', 'heic'),
    (4, b'ftypheix', 'heic'),
    (4, b'ftypmif1', 'heic'),
)


def _true_ext(path):
    try:
        with open(path, 'rb') as f:
            head = f.read(16)
    except OSError:
        return None
    for offset, signature, ext in _SIGNATURES:
        if head[offset:offset + len(signature)] == signature:
            return ext
    return None


def _on(value):
    return str(value).lower() in ('1', 'true', 'yes')


class TarrowindFilesPP(PostProcessor):
    def __init__(self, downloader=None, cover='0', time='download', **kwargs):
        super().__init__(downloader)
        self._cover = _on(cover)
        self._publish = str(time).lower() == 'publish'

    @staticmethod
    def _publish_time(info):
        timestamp = info.get('timestamp')
        if isinstance(timestamp, (int, float)):
            return timestamp
        date = info.get('upload_date')
        try:
            return calendar.timegm(time.strptime(str(date), '%Y%m%d')) if date else None
        except ValueError:
            return None

    def _named_by_type(self, thumbnail):
        path = thumbnail.get('filepath')
        if not path or not os.path.isfile(path):
            return
        ext = _true_ext(path)
        stem, old = os.path.splitext(path)
        if not ext or old[1:].lower() == ext or (ext == 'jpg' and old[1:].lower() == 'jpeg'):
            return
        target = f'{stem}.{ext}'
        try:
            if os.path.exists(target):
                # The same cover, kept from an earlier download of this video.
                os.remove(path)
            else:
                os.replace(path, target)
            thumbnail['filepath'] = target
        except OSError as err:
            self.report_warning(f'Cannot name the cover by its type: {err}')

    def run(self, info):
        if self._cover:
            for thumbnail in info.get('thumbnails') or []:
                self._named_by_type(thumbnail)
        when = self._publish_time(info) if self._publish else None
        if when is not None and info.get('filepath'):
            files = [os.path.splitext(info['filepath'])[0] + '.txt']
            files += [t.get('filepath') for t in info.get('thumbnails') or []]
            files += [s.get('filepath') for s in (info.get('requested_subtitles') or {}).values()]
            for path in dict.fromkeys(f for f in files if f):
                if os.path.isfile(path):
                    self.try_utime(path, when, when, errnote=f'Cannot date {os.path.basename(path)}')
        return [], info
