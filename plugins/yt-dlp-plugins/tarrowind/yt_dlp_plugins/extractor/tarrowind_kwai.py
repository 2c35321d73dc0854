# A Kwai extractor for yt-dlp, shipped with Tarrowind: yt-dlp has none of its own, and its
# generic extractor finds a Kwai video only when the page holds a plain <video src> or a
# VideoObject, names it without its creator, and gives "Unsupported URL" for a page that
# carries its video only in its state object.
#
# A single-video page is read in this order: the entry of the page's state object whose
# photo_id_str is the link's id, the schema.org VideoObject that names the id, and last its
# <video src> as the generic extractor reads it. A page also lists the videos it recommends,
# often first, so an entry or a VideoObject counts only when it names this id; a page that
# names only other videos has no video for this link, whatever its <video src> plays.
# Nothing is requested but the page and the video. Only yt-dlp's stable extractor API is
# used.

import itertools
import re

from yt_dlp.extractor.common import InfoExtractor
from yt_dlp.networking.exceptions import TransportError
from yt_dlp.utils import (
    ExtractorError,
    clean_html,
    js_to_json,
    merge_dicts,
    traverse_obj,
    url_or_none,
)


class TarrowindKwaiIE(InfoExtractor):
    IE_NAME = 'kwai'
    IE_DESC = 'Kwai single videos (Tarrowind)'
    # The link forms Tarrowind takes for a Kwai video, as it gives them to yt-dlp.
    _VALID_URL = (r'https?://www\.kwai\.com/'
                  r'(?:@(?P<user>[^/?#]+)/video|search/[^/?#]+/video|photo)/(?P<id>\d+)/?(?:[?#]|$)')

    # Tarrowind tells its failures apart by these words: keep them.
    _NO_VIDEO = 'this Kwai page has no video'
    _CHANGED = 'Kwai changed its page'

    # Only the first 4 MB of a page is read. A Kwai video page is a few hundred kB, and some
    # of yt-dlp's own patterns that the <video src> and the og: tags are found with take time
    # that grows faster than the page on a broken one.
    _MAX_PAGE_BYTES = 4 << 20
    # The most assignments of one script tried as its state object, and the most text
    # converted from JavaScript for those tries over the whole page. Each try converts the
    # rest of the script, so trying every "= {" of a long script took hours.
    _MAX_STATE_STARTS = 8
    _MAX_STATE_TEXT = _MAX_PAGE_BYTES

    _SCRIPT_OPEN = re.compile(r'(?i)<script\b')
    _SCRIPT_CLOSE = re.compile(r'(?i)</script\s*>')
    _JSON_LD_TYPE = re.compile(r'(?i)\btype\s*=\s*["\']?application/ld\+json')
    _STATE_START = re.compile(r'(?<![=!<>])=\s*(?={)')
    # Where a VideoObject says which video it is: its page, its embed, its file.
    _VIDEO_OBJECT_NAMES = ('url', '@id', 'embedUrl', 'mainEntityOfPage', 'contentUrl')

    def _real_extract(self, url):
        video_id, user = self._match_valid_url(url).group('id', 'user')
        webpage = self._download_page(url, video_id)
        scripts = list(self._scripts(webpage))

        sources = []
        changed = False  # data about this video without its video, or data that could not be read
        others = False  # videos other than this one named
        for read in (self._from_state, self._from_json_ld):
            info, read_changed, read_others = read(scripts, video_id)
            sources.append(info)
            changed = changed or read_changed
            others = others or read_others
        # The <video src> of a page that names only other videos plays one of those.
        if any(sources) or not others:
            sources.append(self._from_video_tag(webpage, url, video_id))

        formats = next((info['formats'] for info in sources if info.get('formats')), None)
        if not formats:
            raise ExtractorError(self._CHANGED if changed else self._NO_VIDEO, expected=True, video_id=video_id)

        info = merge_dicts(*(dict(info, formats=None) for info in sources))
        info.update({
            'id': video_id,
            'formats': formats,
            'title': info.get('title') or self._og_search_title(webpage, default=None) or video_id,
            # The handle in the link, which names the file when the page names no creator.
            'uploader_id': user,
        })
        return info

    # The page's first _MAX_PAGE_BYTES, decoded as yt-dlp decodes a page; the rest is left
    # unread.
    def _download_page(self, url, video_id):
        urlh = self._request_webpage(url.partition('#')[0], video_id)
        chunks, size = [], 0
        try:
            while size < self._MAX_PAGE_BYTES:
                chunk = urlh.read(self._MAX_PAGE_BYTES - size)
                if not chunk:
                    break
                chunks.append(chunk)
                size += len(chunk)
        except TransportError as err:
            raise ExtractorError(f'{video_id}: Error reading response: {err.msg}', cause=err)
        finally:
            urlh.close()
        page = b''.join(chunks)
        encoding = self._guess_encoding_from_content(urlh.headers.get('Content-Type', ''), page)
        try:
            return page.decode(encoding, 'replace')
        except LookupError:
            return page.decode('utf-8', 'replace')

    # Each <script>'s opening tag and text, in the page's order, up to the first one left
    # open. Found by looking for the next "<script" and then its "</script>": one pattern for
    # the whole element, tried again from every unclosed tag to the end of the page, took
    # minutes on a page of unclosed tags.
    @classmethod
    def _scripts(cls, webpage):
        pos = 0
        while True:
            opening = cls._SCRIPT_OPEN.search(webpage, pos)
            if not opening:
                return
            tag_end = webpage.find('>', opening.end())
            if tag_end < 0:
                return
            closing = cls._SCRIPT_CLOSE.search(webpage, tag_end + 1)
            if not closing:
                return
            yield webpage[opening.start():tag_end + 1], webpage[tag_end + 1:closing.start()]
            pos = closing.end()

    # `text` as JSON, or as JavaScript with `js`; None when it is neither. Nesting too deep
    # for Python's parser counts as unreadable, not as a crash of the extractor.
    def _read_json(self, text, video_id, js=False):
        try:
            return self._parse_json(text, video_id, transform_source=js_to_json if js else None,
                                    fatal=False, errnote=False, ignore_extra=js)
        except RecursionError:
            return None

    @staticmethod
    def _mp4_formats(urls):
        return [{
            'format_id': f'mp4-{index}' if len(urls) > 1 else 'mp4',
            'url': video_url,
            'ext': 'mp4',
            # The same file from several CDNs: the page's first address first.
            'source_preference': -index,
        } for index, video_url in enumerate(urls)]

    # The page's VideoObject for this video: (info, whether the page describes it without
    # giving it, whether it has VideoObjects but none that names it). One that names no
    # video at all is not taken for this one either.
    def _from_json_ld(self, scripts, video_id):
        objects = []
        for tag, text in scripts:
            if not self._JSON_LD_TYPE.search(tag):
                continue
            # The page's own nesting, walked without recursion: a page may nest deeper than
            # Python's stack.
            pending = [self._read_json(text, video_id)]
            while pending:
                node = pending.pop()
                if isinstance(node, list):
                    pending.extend(reversed(node))
                elif isinstance(node, dict):
                    kind = node.get('@type')
                    if kind == 'VideoObject' or (isinstance(kind, list) and 'VideoObject' in kind):
                        objects.append(node)
                    pending.append(node.get('@graph'))
        video = next((o for o in objects if self._names_id(o, video_id)), None)
        if video is None:
            return {}, False, bool(objects)
        content_url = url_or_none(traverse_obj(video, ('contentUrl', {str})))
        info = {
            'title': clean_html(traverse_obj(video, ('name', {str}), ('description', {str}))) or None,
            'description': clean_html(traverse_obj(video, ('description', {str}))) or None,
            'uploader': traverse_obj(video, ('creator', 'name', {str}), ('creator', ..., 'name', {str}),
                                     get_all=False),
            'thumbnail': url_or_none(traverse_obj(video, ('thumbnailUrl', {str}), ('thumbnailUrl', 0, {str}))),
        }
        if content_url:
            info['formats'] = self._mp4_formats([content_url])
        return info, not content_url, False

    # Whether `video` names `video_id` in any of the addresses it gives, as a whole number:
    # its file is often on a CDN address without the id, and a longer id may hold this one.
    @classmethod
    def _names_id(cls, video, video_id):
        whole_id = re.compile(rf'(?<!\d){re.escape(video_id)}(?!\d)')
        for key in cls._VIDEO_OBJECT_NAMES:
            value = video.get(key)
            for name in value if isinstance(value, list) else [value]:
                if isinstance(name, dict):
                    name = name.get('@id') or name.get('url')
                if isinstance(name, str) and whole_id.search(name):
                    return True
        return False

    # The entry of the page's state object whose photo_id_str is this video's id: (info,
    # whether the page describes it without giving it or has a state it cannot read, whether
    # it names only other videos).
    def _from_state(self, scripts, video_id):
        entries, unreadable, budget = [], False, self._MAX_STATE_TEXT
        for tag, script in scripts:
            if self._JSON_LD_TYPE.search(tag) or 'photo_id_str' not in script:
                continue
            photos, budget = self._state_photos(script, video_id, budget)
            if photos is None:
                unreadable = True
                continue
            entries.extend(photos)
        photo = next((e for e in entries if str(e.get('photo_id_str')) == video_id), None)
        if photo is None:
            return {}, unreadable, bool(entries)
        video_urls = traverse_obj(photo, ('main_mv_urls', ..., 'url', {url_or_none}))
        info = {
            'title': photo.get('caption') or None,
            'description': photo.get('caption') or None,
            'uploader': photo.get('user_name') or None,
            'thumbnail': traverse_obj(photo, ('cover_thumbnail_urls', ..., 'url', {url_or_none}), get_all=False),
        }
        if video_urls:
            info['formats'] = self._mp4_formats(video_urls)
        return info, not video_urls, False

    # The photo_id_str entries of the first object literal assigned in `script` (or of the
    # script itself, when it is one) that has any, read as JavaScript: unquoted keys, single
    # quotes, \x and \u escapes, undefined; [] when the objects read have none, None when
    # none could be read. And what is left of `budget`, the text the page's tries may still
    # convert. Only assignments before the script's last photo_id_str can hold one, and only
    # the first _MAX_STATE_STARTS of them are tried.
    def _state_photos(self, script, video_id, budget):
        end = script.rfind('photo_id_str')
        starts = itertools.chain([0] if script.lstrip().startswith('{') else [],
                                 (m.end() for m in self._STATE_START.finditer(script, 0, end)))
        read = False
        for start in itertools.islice(starts, self._MAX_STATE_STARTS):
            text = script[start:].lstrip()
            if len(text) > budget:
                break
            budget -= len(text)
            state = self._read_json(text, video_id, js=True)
            if not isinstance(state, (dict, list)):
                continue
            read = True
            photos = self._collect_photos(state)
            if photos:
                return photos, budget
        return ([] if read else None), budget

    # The dicts with a photo_id_str anywhere in `state`, in document order, walked without
    # recursion: a state may nest deeper than Python's stack.
    @staticmethod
    def _collect_photos(state):
        photos, pending = [], [state]
        while pending:
            node = pending.pop()
            if isinstance(node, dict):
                if 'photo_id_str' in node:
                    photos.append(node)
                pending.extend(reversed(list(node.values())))
            elif isinstance(node, list):
                pending.extend(reversed(node))
        return photos

    # The page's own <video src>, as yt-dlp's generic extractor reads it.
    def _from_video_tag(self, webpage, url, video_id):
        for entry in self._parse_html5_media_entries(url, webpage, video_id):
            formats = [f for f in entry.get('formats') or [] if f.get('vcodec') != 'none']
            if formats:
                return {
                    'formats': formats,
                    'title': self._og_search_title(webpage, default=None) or self._html_extract_title(webpage),
                    'description': self._og_search_description(webpage, default=None),
                    'thumbnail': entry.get('thumbnail') or self._og_search_thumbnail(webpage, default=None),
                }
        return {}
