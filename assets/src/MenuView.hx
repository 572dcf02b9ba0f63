import flash.display.Shape;
import flash.display.Sprite;
import flash.text.Font;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;
import flash.text.TextFormatAlign;

// The menu panel: a banner with the title, a bar with the search text and the
// position counter, up to MAX_ROWS rows and an optional description block.
// Everything is laid out in view units; the view is scaled by SCALE on the stage.
class MenuView extends Sprite {
	public static final X:Float = 72.0;
	public static final Y:Float = 72.0;
	public static final W:Float = 450.0;
	public static final BANNER_H:Float = 100.0;
	public static final SUB_H:Float = 38.0;
	public static final ROW_H:Float = 38.0;
	public static final PAD:Float = 12.0;
	public static final MAX_ROWS:Int = 10;
	public static final SCALE:Float = 1.5;

	public static final BANNER:Int = 0x1B4F8A;
	public static final SUB_BG:Int = 0x000000;
	public static final ROW_BG:Int = 0x000000;
	public static final HIGHLIGHT:Int = 0xF0F0F0;
	public static final TEXT:Int = 0xF0F0F0;
	public static final TEXT_DARK:Int = 0x101010;
	public static final SUB_TEXT:Int = 0x8FB4E0;

	static inline var ROW_ALPHA = 0.6;
	static inline var CHECK_BG = 0x202020;
	static inline var SELECT_ARROW = "\u203A";

	var bg:Shape;
	var title:TextField;
	var sub:TextField;
	var counter:TextField;
	var labels:Array<TextField> = [];
	var details:Array<TextField> = [];
	var description:TextField;

	public function new() {
		super();
		Font.registerFont(MenuFont);
		Font.registerFont(MenuFontBold);
		var regular = new MenuFont().fontName;
		var bold = new MenuFontBold().fontName;

		bg = new Shape();
		addChild(bg);
		title = field(bold, 40, TEXT, TextFormatAlign.CENTER);
		sub = field(regular, 18, SUB_TEXT, TextFormatAlign.LEFT);
		counter = field(regular, 18, SUB_TEXT, TextFormatAlign.RIGHT);
		for (i in 0...MAX_ROWS) {
			labels.push(field(regular, 19, TEXT, TextFormatAlign.LEFT));
			details.push(field(regular, 19, TEXT, TextFormatAlign.RIGHT));
		}
		description = field(regular, 17, TEXT, TextFormatAlign.LEFT);
		description.multiline = true;
		description.wordWrap = true;

		scaleX = SCALE;
		scaleY = SCALE;
		// Scale about the panel's corner: its top-left stays at (X, Y) on the stage.
		x = X * (1 - SCALE);
		y = Y * (1 - SCALE);
		visible = false;
	}

	public function set(titleText:String, search:String, counterText:String, rows:String, highlight:Int, descriptionText:String):Bool {
		var g = bg.graphics;
		g.clear();
		var top = Y;

		rect(X, top, W, BANNER_H, BANNER, 1);
		place(title, X, top + 25, W, 54, orEmpty(titleText));
		top += BANNER_H;

		rect(X, top, W, SUB_H, SUB_BG, 1);
		place(sub, X + PAD, top + 8, 336, SUB_H, search == null ? "" : "Search: " + search + "_");
		place(counter, X + W - PAD - 90, top + 8, 90, SUB_H, orEmpty(counterText));
		top += SUB_H;

		var lines = (rows == null || rows == "") ? [] : rows.split("\n");
		for (i in 0...MAX_ROWS) {
			var label = labels[i];
			var detail = details[i];
			label.visible = i < lines.length;
			detail.visible = i < lines.length;
			if (i >= lines.length)
				continue;
			var parts = lines[i].split("\t");
			var kind = parts[0];
			var lit = i == highlight;
			var colour = lit ? TEXT_DARK : TEXT;

			if (lit)
				rect(X, top, W, ROW_H, HIGHLIGHT, 1);
			else
				rect(X, top, W, ROW_H, ROW_BG, ROW_ALPHA);
			place(label, X + PAD, top + 7, 276, ROW_H, parts.length > 1 ? parts[1] : "");
			label.textColor = colour;
			var toggle = kind == "0" || kind == "1";
			var value = parts.length > 2 ? parts[2] : "";
			place(detail, X + W - PAD - 190, top + 7, 190, ROW_H, toggle ? "" : kind == "s" ? SELECT_ARROW : value);
			detail.textColor = colour;

			if (toggle) {
				var box = X + W - PAD - 20;
				rect(box, top + 9, 20, 20, colour, 1);
				rect(box + 2, top + 11, 16, 16, lit ? HIGHLIGHT : CHECK_BG, 1);
				if (kind == "1")
					rect(box + 5, top + 14, 10, 10, colour, 1);
			}
			top += ROW_H;
		}

		if (lines.length == 0) {
			rect(X, top, W, ROW_H, ROW_BG, ROW_ALPHA);
			var label = labels[0];
			label.visible = true;
			place(label, X + PAD, top + 7, W - 2 * PAD, ROW_H, "No matches");
			label.textColor = TEXT;
			top += ROW_H;
		}

		var hasDescription = descriptionText != null && descriptionText != "";
		description.visible = hasDescription;
		if (hasDescription) {
			top += 4;
			rect(X, top, W, 4, BANNER, 1);
			// Reset the previous auto-size so the field starts from its base size again.
			description.autoSize = TextFieldAutoSize.NONE;
			place(description, X + PAD, top + 10, W - 2 * PAD, 60, descriptionText);
			description.autoSize = TextFieldAutoSize.LEFT;
			rect(X, top + 4, W, description.height + 14, ROW_BG, ROW_ALPHA);
		}

		visible = true;
		return true;
	}

	public function hide():Bool {
		visible = false;
		return true;
	}

	function field(font:String, size:Int, colour:Int, align:TextFormatAlign):TextField {
		var tf = new TextField();
		tf.embedFonts = true;
		tf.selectable = false;
		tf.defaultTextFormat = new TextFormat(font, size, colour, null, null, null, null, null, align);
		addChild(tf);
		return tf;
	}

	static function place(tf:TextField, x:Float, y:Float, width:Float, height:Float, text:String) {
		tf.x = x;
		tf.y = y;
		tf.width = width;
		tf.height = height;
		tf.text = text;
	}

	function rect(x:Float, y:Float, width:Float, height:Float, colour:Int, alpha:Float) {
		var g = bg.graphics;
		g.beginFill(colour, alpha);
		g.drawRect(x, y, width, height);
		g.endFill();
	}

	static function orEmpty(s:String):String {
		return s == null ? "" : s;
	}
}
