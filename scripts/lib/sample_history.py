#!/usr/bin/env python3
"""Writes a sample downloads.json for the screenshots and the benchmarks.

usage: sample_history.py COUNT DOWNLOADS_JSON VIDEOS_WINDOWS_PATH [VIDEOS_UNIX_PATH]

COUNT records, newest first an hour apart at most: about seven in ten completed (with
Chinese, Portuguese and English titles), the rest failed, some of them a short while ago
(so a scheduled check leaves them waiting) and some with a video the site says is gone.
With VIDEOS_UNIX_PATH, the completed videos' files are made there (empty), all but one in
twenty, whose file is then missing (the fourth newest record among them).
"""
import json
import os
import random
import sys
import time

TOPICS = ["cooking", "travel notes", "园艺", "旅行日记", "receitas", "música"]
TITLES = [
    "红烧肉的做法",
    "周末去杭州西湖",
    "Como fazer pão de queijo",
    "Sunset over the harbour",
    "阳台种番茄的第三十天",
    "Receta de tortilla de patatas",
    "猫咪第一次见到雪",
    "How I pack for a week in a carry-on",
]
ERRORS = [
    "ERROR: [TikTok] {id}: Video not available, status code 10204",
    "ERROR: unable to download video data: HTTP Error 403: Forbidden",
    "ERROR: [XiaoHongShu] {id}: No video formats found!",
    "ERROR: Unable to download webpage: <urlopen error timed out> (caused by TimeoutError('timed out'))",
]


def link_of(i):
    kind = i % 5
    if kind == 3:
        return f"https://www.xiaohongshu.com/explore/{i:024x}", "XiaoHongShu"
    if kind == 4:
        return f"https://www.kwai.com/@maker/video/{5200000000000000 + i}", "Kwai"
    return f"https://www.tiktok.com/@maker{i % 17}/video/{7300000000000000000 + i}", "TikTok"


def stamp(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    count, target, videos = int(sys.argv[1]), sys.argv[2], sys.argv[3].rstrip("\\")
    unix_videos = sys.argv[4] if len(sys.argv) == 5 else None
    rng = random.Random(7)
    now = int(time.time())
    downloads = {}
    at = now - 600
    for i in range(count):
        link, service = link_of(i)
        at -= rng.randint(60, 1800)
        roll = rng.random()
        if (i < 12 and i % 4 != 1) or (i >= 12 and roll < 0.7):
            topic = TOPICS[i % len(TOPICS)]
            title = TITLES[i % len(TITLES)]
            name = f"maker{i % 17}-{i}-{title}.mp4"
            downloads[link] = {
                "status": "COMPLETED",
                "file_path": f"{videos}\\{topic}\\{name}",
                "error": "",
                "updated_at": stamp(at),
            }
            if unix_videos and i % 20 != 3:
                folder = os.path.join(unix_videos, topic)
                os.makedirs(folder, exist_ok=True)
                open(os.path.join(folder, name), "wb").close()
        else:
            # Failed: the newest a short while ago, which a scheduled check leaves waiting.
            error = ERRORS[i % len(ERRORS)].format(id=link.rsplit("/", 1)[-1])
            downloads[link] = {"status": "FAILED", "file_path": "", "error": error, "updated_at": stamp(at)}
    with open(target, "w", encoding="utf-8") as out:
        json.dump({"downloads": downloads}, out, ensure_ascii=False, indent=2)


if __name__ == "__main__":
    main()
