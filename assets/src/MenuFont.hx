// Regular face of the menu. The character set is the whole set the menu can show:
// printable ASCII, Latin-1, the ellipsis and the select-row arrow.
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", " -~\u00A0-\u00FF\u2026\u203A")
class MenuFont extends flash.text.Font {}
