// Bold face of the menu (title only); same character set as MenuFont.
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", " -~\u00A0-\u00FF\u2026\u203A")
class MenuFontBold extends flash.text.Font {}
