# TikTok's photo posts and Xiaohongshu's image notes saved as their pictures, shipped with
# Tarrowind. yt-dlp's own extractors read such a post as a video: TikTok's gives the post's
# sound alone and takes no /photo/ link at all, Xiaohongshu's ends in "No video formats
# found!". Both are replaced here by subclasses (a plugin override) that hand every video
# on to yt-dlp's own extractor, which reads it as before.
#
# A post becomes a playlist whose entries are complete: one picture each, in post order,
# each with the post's id, title, uploader and time, so that a file name made of those
# names each picture after its post, and with
#   tarrowind_part  the picture's two-digit number in post order ("01", "02", ...); a live
#                   photo's clip has its still's number, the post's sound is "audio"
#   original_url    the link yt-dlp was given, which yt-dlp itself leaves out of a
#                   playlist's entries
# A picture's one format has vcodec "none" and no acodec: yt-dlp's "best" never picks a
# format that has neither ("Only images are available for download"), so with both "none"
# a run that asks for the best copy would save nothing. Its extension comes from its
# address, else is a guess ("jpg"): the file's bytes tell its true type once saved.
#
# A page whose data names another post than the link's has no data for the link: another
# post's pictures are never saved for it. Nothing is requested but the page and the
# files, through the extractor's own requests (so the user's cookies go with them).
#
# yt-dlp's stable plugin and extractor API is used, and for TikTok two methods of the
# built-in extractor's own (_extract_web_data_and_status, _parse_aweme_video_web), so that
# the page is read, and its errors told, as yt-dlp itself does. A yt-dlp that renames them
# gives a photo post's sound again, as it does without this plugin.

import re
import urllib.parse

from yt_dlp.extractor.common import InfoExtractor
from yt_dlp.extractor.tiktok import TikTokIE
from yt_dlp.extractor.xiaohongshu import XiaoHongShuIE
from yt_dlp.utils import (
    ExtractorError,
    determine_ext,
    int_or_none,
    js_to_json,
    str_or_none,
    url_or_none,
)
from yt_dlp.utils.traversal import traverse_obj

_IMAGE_EXTS = ('jpg', 'png', 'webp', 'heic', 'avif')
# What a post gives its playlist and every entry.
_POST_FIELDS = ('id', 'title', 'description', 'uploader', 'uploader_id', 'timestamp')


def _part(number):
    return f'{number:02d}'


# A picture's extension as its address names it, in its path or (on Xiaohongshu's image
# host) in the style after "!": ".../a1~tplv-photomode-image.jpeg", ".../TOKEN!nd_dft_wlteh_webp_3".
def _image_ext(url, default='jpg'):
    path, _, style = urllib.parse.urlparse(url).path.partition('!')
    ext = determine_ext(path, None)
    ext = 'jpg' if ext in ('jpeg', 'jpe') else ext
    if ext in _IMAGE_EXTS:
        return ext
    named = re.search(r'(?:^|_)(jpe?g|png|webp|heic|avif)(?:_|$)', style)
    if named:
        return 'jpg' if named.group(1).startswith('jp') else named.group(1)
    return default


def _picture(url, ext, width=None, height=None):
    return {
        'format_id': 'image',
        'url': url,
        'ext': ext,
        'vcodec': 'none',
        'width': int_or_none(width),
        'height': int_or_none(height),
    }


# The playlist of a post's `entries` (complete info dicts) with the post's `meta`. Each entry
# gets the playlist's original_url as yt-dlp sets it once the extractor has returned: the
# link yt-dlp was given, also when it came through a share link's redirect; `link` is what
# this extractor was given, where yt-dlp sets none.
def _post_playlist(meta, entries, link):
    playlist = {'_type': 'playlist', **{key: meta[key] for key in _POST_FIELDS if meta.get(key) is not None}}

    def linked():
        for entry in entries:
            yield {**entry, 'original_url': playlist.get('original_url') or link}

    playlist['entries'] = linked()
    return playlist


class TarrowindTikTokIE(TikTokIE, plugin_name='tarrowind'):
    # yt-dlp's TikTok links, and a photo post's /@USER/photo/ID. yt-dlp matches a link with
    # the built-in's own pattern when it loads its extractors lazily (wherever its
    # lazy_extractors module is built, as in Debian's package), so a /photo/ link then comes
    # here through TarrowindTikTokPhotoIE below.
    _VALID_URL = (r'https?://www\.tiktokv?\.com/'
                  r'(?:embed|(?:share|@(?P<user_id>[\w\.-]+)?)/(?:video|(?P<photo>photo)))/(?P<id>\d+)')

    # Tarrowind tells its failures apart by these words: keep them.
    _NO_PICTURES = 'this photo post shows no pictures'
    # The extractor argument that adds the post's sound after its pictures ("1", "true" or
    # "yes"):  --extractor-args "tiktok:tarrowind_sound=1"
    _SOUND_ARG = 'tarrowind_sound'

    _link = None  # (link, post id, whether a /photo/ link) while a link is extracted

    # yt-dlp's own extraction (the page, its status and its errors), of which this class
    # takes the post's data where it is a photo post. With the app_info extractor argument,
    # which Tarrowind never gives, yt-dlp asks TikTok's app first and this class sees nothing.
    def _real_extract(self, url):
        post_id, photo = self._match_valid_url(url).group('id', 'photo')
        self._link = (url, post_id, bool(photo))
        try:
            return super()._real_extract(url)
        finally:
            self._link = None

    # The page's post data as yt-dlp reads it. A photo post without pictures, a /photo/ link
    # whose page has no photo post, and a photo post of another id end here.
    def _extract_web_data_and_status(self, url, video_id, *args, **kwargs):
        item, status = super()._extract_web_data_and_status(url, video_id, *args, **kwargs)
        if self._link and status == 0:
            _, post_id, photo = self._link
            if (photo or self._is_photo_post(item)) and not (
                    str_or_none(traverse_obj(item, 'id')) == post_id and self._pictures(item)):
                raise ExtractorError(self._NO_PICTURES, expected=True, video_id=post_id)
        return item, status

    # A photo post is its pictures; anything else is yt-dlp's video.
    def _parse_aweme_video_web(self, aweme_detail, webpage_url, video_id, *args, **kwargs):
        if self._link and self._is_photo_post(aweme_detail):
            return self._photo_post(aweme_detail, webpage_url)
        return super()._parse_aweme_video_web(aweme_detail, webpage_url, video_id, *args, **kwargs)

    @staticmethod
    def _is_photo_post(item):
        return isinstance(traverse_obj(item, 'imagePost'), dict)

    # The post's pictures as (number in post order, address, width, height), the first of
    # each picture's addresses; a picture without one is left out and keeps its number free.
    def _pictures(self, item):
        pictures = []
        for number, image in enumerate(traverse_obj(item, ('imagePost', 'images', ..., {dict})), 1):
            url = traverse_obj(image, ('imageURL', 'urlList', ..., {url_or_none}), get_all=False)
            if url:
                pictures.append((number, self._proto_relative_url(url), image.get('imageWidth'),
                                 image.get('imageHeight')))
        return pictures

    def _photo_post(self, item, webpage_url):
        link, post_id, _ = self._link
        # The same fields yt-dlp gives the post's video, without its formats.
        meta = super()._parse_aweme_video_web(item, webpage_url, post_id, extract_flat=True)
        meta = {key: value for key, value in meta.items()
                if key not in ('formats', 'subtitles', 'thumbnails', 'duration') and value is not None}
        entries = [{**meta, 'tarrowind_part': _part(number), 'formats': [_picture(url, _image_ext(url), w, h)]}
                   for number, url, w, h in self._pictures(item)]
        if self._configuration_arg(self._SOUND_ARG, ['0'], ie_key=TikTokIE)[0] in ('1', 'true', 'yes'):
            sound = [f for f in self._extract_web_formats(item) if f.get('vcodec') == 'none']
            if sound:
                entries.append({**meta, 'duration': traverse_obj(item, ('music', 'duration', {int_or_none})),
                                'tarrowind_part': 'audio', 'formats': sound[:1]})
            else:
                self.report_warning('this photo post has no sound', post_id)
        return _post_playlist(meta, entries, link)


# yt-dlp's messages and a video's info name the extractor as they do without the plugin.
TarrowindTikTokIE.IE_NAME = TikTokIE.IE_NAME


class TarrowindTikTokPhotoIE(InfoExtractor):
    # A photo post's own link, which yt-dlp's lazily loaded TikTok extractor does not take,
    # handed to TarrowindTikTokIE.
    IE_NAME = 'tiktok:photo'
    IE_DESC = 'TikTok photo posts (Tarrowind)'
    _VALID_URL = r'https?://www\.tiktokv?\.com/@(?P<user_id>[\w\.-]+)?/photo/(?P<id>\d+)'

    def _real_extract(self, url):
        return self._downloader.get_info_extractor(TikTokIE.ie_key()).extract(url)


class TarrowindXiaoHongShuIE(XiaoHongShuIE, plugin_name='tarrowind'):
    # Tarrowind tells its failures apart by these words: keep them.
    _CHANGED = 'Xiaohongshu changed its page'

    # Where Xiaohongshu keeps a picture's original: its token (what follows the time and the
    # signature in the path of the page's copies, up to the style after "!"), on this host.
    _ORIGINAL_HOST = 'https://sns-img-bd.xhscdn.com/'
    _COPY_PATH = re.compile(r'/\d+/[0-9a-f]{32}/(?P<token>[^!]+)(?:!.*)?')

    _kept_page = None  # (link, page) for yt-dlp's own extractor to read again

    # A page without a state object, and a note with neither pictures nor a video (as
    # Xiaohongshu shows a note asked for without its token), are yt-dlp's own extractor's:
    # it says "Unable to extract initial state" and "No video formats found!" as before. A
    # state without this note (none, or another note) has no data for the link.
    def _real_extract(self, url):
        note_id = self._match_id(url)
        webpage = self._download_webpage(url, note_id)
        state = self._search_json(r'window\.__INITIAL_STATE__\s*=', webpage, 'initial state', note_id,
                                  transform_source=js_to_json, default=None)
        if not isinstance(state, dict):
            return self._built_in(url, webpage)
        note = traverse_obj(state, ('note', 'noteDetailMap', note_id, 'note', {dict}))
        if not note or str_or_none(note.get('noteId'), note_id) != note_id:
            raise ExtractorError(self._CHANGED, expected=True, video_id=note_id)

        meta = {
            'id': note_id,
            'title': note.get('title') or self._html_search_meta(['og:title'], webpage, default=None),
            'description': str_or_none(note.get('desc')),
            'tags': traverse_obj(note, ('tagList', ..., 'name', {str})) or None,
            'uploader': traverse_obj(note, ('user', ('nickname', 'nickName'), {str}, filter), get_all=False),
            'uploader_id': traverse_obj(note, ('user', 'userId', {str})),
            'timestamp': int_or_none(note.get('time'), scale=1000),
        }
        if note.get('type') == 'video' or traverse_obj(note, ('video', 'media', 'stream', ..., ..., 'masterUrl')):
            return self._video_note(url, webpage, meta)

        entries = []
        for number, image in enumerate(traverse_obj(note, ('imageList', ..., {dict})), 1):
            still = self._still(image)
            if still:
                entries.append({**meta, 'tarrowind_part': _part(number), 'formats': [still]})
            clip = traverse_obj(image, ('stream', 'h264', 0, 'masterUrl', {url_or_none}))
            if clip:
                entries.append({**meta, 'tarrowind_part': _part(number),
                                'formats': [{'format_id': 'live', 'url': clip, 'ext': 'mp4'}]})
        if not entries:
            return self._video_note(url, webpage, meta)
        return _post_playlist({k: v for k, v in meta.items() if v is not None}, entries, url)

    # yt-dlp's own extraction of a note, from the page already read.
    def _built_in(self, url, webpage):
        self._kept_page = (url, webpage)
        try:
            return super()._real_extract(url)
        finally:
            self._kept_page = None

    # yt-dlp's own video of a note, with the uploader's name and the note's time where it
    # gives none.
    def _video_note(self, url, webpage, meta):
        info = self._built_in(url, webpage)
        for key in ('uploader', 'timestamp'):
            if info.get(key) is None and meta[key] is not None:
                info[key] = meta[key]
        return info

    def _download_webpage(self, url_or_request, video_id, *args, **kwargs):
        kept, self._kept_page = self._kept_page, None
        if kept and kept[0] == url_or_request:
            return kept[1]
        return super()._download_webpage(url_or_request, video_id, *args, **kwargs)

    # A picture's format: its original on the image host when the page's copies give its
    # token (the file as uploaded: the largest, and free of the mark the copies the site
    # shows may carry); else the page's own copy, one without a watermark (no "WM" in its
    # scene) first, then the full-size one (WB_DFT, as urlDefault is) before the others and
    # the previews (WB_PRV, as urlPre is), in the page's order. None when the page gives no
    # address.
    def _still(self, image):
        copies = [('WB_DFT', image.get('urlDefault'))]
        copies += traverse_obj(image, ('infoList', ..., {dict},
                                       {lambda v: (str(v.get('imageScene') or ''), v.get('url'))}))
        copies += [('WB_PRV', image.get('urlPre'))]
        copies = [(scene.upper(), url) for scene, url in copies if url_or_none(url)]
        width, height = image.get('width'), image.get('height')
        for _, url in copies:
            parts = urllib.parse.urlparse(url)
            copy = self._COPY_PATH.fullmatch(parts.path)
            if copy and (parts.hostname or '').endswith('.xhscdn.com'):
                token = copy.group('token')
                return _picture(self._ORIGINAL_HOST + token, _image_ext(self._ORIGINAL_HOST + token), width, height)
        if not copies:
            return None
        _, url = min(copies, key=lambda c: ('WM' in c[0], 0 if 'DFT' in c[0] else 2 if 'PRV' in c[0] else 1))
        return _picture(url, _image_ext(url), width, height)


TarrowindXiaoHongShuIE.IE_NAME = XiaoHongShuIE.IE_NAME
