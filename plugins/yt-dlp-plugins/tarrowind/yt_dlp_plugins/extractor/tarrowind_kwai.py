# A Kwai extractor for yt-dlp, shipped with Tarrowind: yt-dlp has none of its own, and its
# generic extractor finds a Kwai video only when the page holds a plain <video src> or a
# VideoObject, names it without its creator, and gives "Unsupported URL" for a page that
# carries its video only in its state object.
#
# A single-video page is read in this order: its schema.org VideoObject, the page's state
# object for this video, and last its <video src> as the generic extractor reads it. Nothing
# is requested but the page and the video. Only yt-dlp's stable extractor API is used.

import re

from yt_dlp.extractor.common import InfoExtractor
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

    _NO_VIDEO = 'this Kwai page has no video'
    _CHANGED = 'Kwai changed its page'

    def _real_extract(self, url):
        video_id, user = self._match_valid_url(url).group('id', 'user')
        webpage = self._download_webpage(url, video_id)

        found_data = False  # data about this video without a video in it
        sources = []
        for read in (self._from_json_ld, self._from_state):
            info, described = read(webpage, video_id)
            found_data = found_data or described
            sources.append(info)
        sources.append(self._from_video_tag(webpage, url, video_id))

        formats = next((info['formats'] for info in sources if info.get('formats')), None)
        if not formats:
            raise ExtractorError(self._CHANGED if found_data else self._NO_VIDEO, expected=True, video_id=video_id)

        info = merge_dicts(*(dict(info, formats=None) for info in sources))
        info.update({
            'id': video_id,
            'formats': formats,
            'title': info.get('title') or self._og_search_title(webpage, default=None) or video_id,
            # The handle in the link, which names the file when the page names no creator.
            'uploader_id': user,
        })
        return info

    @staticmethod
    def _mp4_formats(urls):
        return [{
            'format_id': f'mp4-{index}' if len(urls) > 1 else 'mp4',
            'url': video_url,
            'ext': 'mp4',
            # The same file from several CDNs: the page's first address first.
            'source_preference': -index,
        } for index, video_url in enumerate(urls)]

    # The page's VideoObject: (info, whether the page describes a video without giving it).
    def _from_json_ld(self, webpage, video_id):
        objects = []

        def collect(node):
            if isinstance(node, list):
                for item in node:
                    collect(item)
            elif isinstance(node, dict):
                kind = node.get('@type')
                if kind == 'VideoObject' or (isinstance(kind, list) and 'VideoObject' in kind):
                    objects.append(node)
                collect(node.get('@graph'))

        for json_ld in self._yield_json_ld(webpage, video_id, default=None):
            collect(json_ld)
        if not objects:
            return {}, False
        # A page may also describe the videos it recommends; this one's names its id.
        video = next((o for o in objects if video_id in str(traverse_obj(o, 'contentUrl', 'url', '@id') or '')),
                     objects[0])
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
        return info, not content_url

    # The entry of the page's state object whose photo_id_str is this video's id.
    def _from_state(self, webpage, video_id):
        entries, unreadable = [], False
        for script in re.findall(r'(?is)<script(?![^>]*\bapplication/ld\+json)[^>]*>(.*?)</script>', webpage):
            if 'photo_id_str' not in script:
                continue
            state = self._state_object(script, video_id)
            if state is None:
                unreadable = True
                continue
            self._collect_photos(state, entries)
        photo = next((e for e in entries if str(e.get('photo_id_str')) == video_id), None)
        if photo is None:
            return {}, unreadable
        video_urls = traverse_obj(photo, ('main_mv_urls', ..., 'url', {url_or_none}))
        info = {
            'title': photo.get('caption') or None,
            'description': photo.get('caption') or None,
            'uploader': photo.get('user_name') or None,
            'thumbnail': traverse_obj(photo, ('cover_thumbnail_urls', ..., 'url', {url_or_none}), get_all=False),
        }
        if video_urls:
            info['formats'] = self._mp4_formats(video_urls)
        return info, not video_urls

    # The first object literal assigned in `script` (or the script itself, when it is one),
    # read as JavaScript: unquoted keys, single quotes, \x and \u escapes, undefined.
    def _state_object(self, script, video_id):
        starts = [0] if script.lstrip().startswith('{') else []
        starts += [m.end() for m in re.finditer(r'(?<![=!<>])=\s*(?={)', script)]
        for start in starts:
            state = self._parse_json(script[start:].lstrip(), video_id, transform_source=js_to_json,
                                     fatal=False, ignore_extra=True)
            if isinstance(state, (dict, list)):
                return state
        return None

    @classmethod
    def _collect_photos(cls, node, entries):
        if isinstance(node, dict):
            if 'photo_id_str' in node:
                entries.append(node)
            children = node.values()
        elif isinstance(node, list):
            children = node
        else:
            return
        for child in children:
            cls._collect_photos(child, entries)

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
