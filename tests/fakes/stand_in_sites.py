#!/usr/bin/env python3
"""Stand-in Xiaohongshu and generic video sites behind an HTTP proxy on 127.0.0.1, for
running the real yt-dlp (--proxy http://127.0.0.1:PORT) on links whose outcome we choose.

Note ids pick the outcome by their first hex digit:
  a...  a video note (its MP4 is served)     b...  a note with images only
  c...  a note that is gone (404)            d...  a video whose file is refused (403)
  e...  a video whose file stalls after a few bytes, until the run is killed
Pages at http://videos.example/page/NAME: "ok..." a <video src>, "gone..." 404.

Usage: stand_in_sites.py [PORT]   (0 or none: any free port; prints "ready PORT" once it listens)
"""
import http.server
import json
import sys
import time

MP4 = b"\x00\x00\x00\x18ftypmp42\x00\x00\x00\x00mp42isom" + b"\x00" * 4000


def note_page(note_id, video_url):
    note = {"title": "note " + note_id, "desc": "", "user": {"userId": "5c31698d0000000007018a31"}}
    if video_url:
        note["video"] = {"media": {"stream": {"h264": [{"masterUrl": video_url, "width": 720, "height": 1280}]}}}
    state = {"note": {"noteDetailMap": {note_id: {"note": note}}}}
    return ("<html><head><title>note</title></head><body><script>window.__INITIAL_STATE__=%s</script>"
            "</body></html>" % json.dumps(state)).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", kind="text/html"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = self.path
        host = url.split("/")[2] if url.startswith("http://") else ""
        path = "/" + "/".join(url.split("/")[3:]) if url.startswith("http://") else url
        if host == "www.xiaohongshu.com" and path.startswith(("/explore/", "/discovery/item/")):
            note_id = path.rstrip("/").split("/")[-1].split("?")[0]
            kind = note_id[:1]
            if kind == "c":
                return self.send(404, b"gone")
            video = {"a": "ok.mp4", "d": "forbidden.mp4", "e": "stall.mp4"}.get(kind)
            return self.send(200, note_page(note_id, video and "http://sns-video-bd.xhscdn.com/" + video))
        if host == "sns-video-bd.xhscdn.com":
            if path == "/forbidden.mp4":
                return self.send(403, b"forbidden")
            if path == "/stall.mp4":
                self.send_response(200)
                self.send_header("Content-Type", "video/mp4")
                self.send_header("Content-Length", str(len(MP4) * 100))
                self.end_headers()
                self.wfile.write(MP4[:1000])
                self.wfile.flush()
                time.sleep(3600)
                return
            return self.send(200, MP4, "video/mp4")
        if host == "videos.example" and path.startswith("/page/"):
            name = path.split("/")[-1]
            if name.startswith("gone"):
                return self.send(404, b"gone")
            return self.send(200, ('<html><head><title>%s</title></head><body><video src="/media/%s.mp4">'
                                   '</video></body></html>' % (name, name)).encode())
        if host == "videos.example" and path.startswith("/media/"):
            return self.send(200, MP4, "video/mp4")
        self.send(404, b"no such page")


if __name__ == "__main__":
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0), Handler)
    print("ready", server.server_address[1], flush=True)
    server.serve_forever()
