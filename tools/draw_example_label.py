#!/usr/bin/python3
"""Draws examples/label.png. Needs the Debian packages zint, python3-pil and fonts-dejavu-core."""
import io
import subprocess
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont


def symbol(*arguments):
    png = subprocess.run(["zint", "--direct", "--filetype=png", "-b", *arguments], capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("L")


def font(size, style=""):
    return ImageFont.truetype(f"DejaVuSans{style}.ttf", size)


label = Image.new("L", (720, 560), 255)
pen = ImageDraw.Draw(label)
pen.rectangle((10, 10, 709, 549), outline=0, width=3)
for y in (80, 300):
    pen.line((10, y, 709, y), 0, 3)
pen.text((30, 26), "EXPRESS PARCEL", 0, font(32, "-Bold"))
pen.text((560, 34), "2.4 kg  1/1", 0, font(22))
pen.multiline_text((30, 104), "Ship to:\nAda Example\n12 Harbour Road\nPortville 40213", 0, font(28), spacing=14)
label.paste(symbol("QRCODE", "--scale=2.5", "-d", "https://example.com/track/QX40213775"), (530, 118))
label.paste(symbol("CODE128", "--scale=1.5", "--height=45", "-d", "QX40213775"), (40, 345))
label.paste(symbol("DATAMATRIX", "--scale=3", "--square", "-d", "DEPOT 7 BAY 12"), (555, 365))
label.save(Path(__file__).resolve().parent.parent / "examples" / "label.png", optimize=True)
