import flash.display.Loader;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.net.URLRequest;

// Pictures the movie loads itself. Each picture is keyed by its whole line
// "source\tx\ty\twidth\theight", so a changed line replaces its picture and
// the same text sent again changes nothing.
class ImageLayer extends Sprite {
	var shown = new Map<String, Loader>();

	public function new() {
		super();
	}

	public function show(lines:String):Bool {
		var wanted = new Map<String, Bool>();
		var list = (lines == null || lines == "") ? [] : lines.split("\n");
		for (line in list) {
			var parts = line.split("\t");
			if (parts.length < 5)
				continue;
			wanted.set(line, true);
			if (shown.exists(line))
				continue;
			var loader = new Loader();
			loader.x = Std.parseFloat(parts[1]);
			loader.y = Std.parseFloat(parts[2]);
			var width = Std.parseFloat(parts[3]);
			var height = Std.parseFloat(parts[4]);
			// The size is known only once the picture is in: scaling an empty loader does nothing.
			loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) {
				loader.width = width;
				loader.height = height;
			});
			// A missing picture just stays empty; without a listener the player reports an error.
			loader.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(_) {});
			loader.load(new URLRequest(parts[0]));
			addChild(loader);
			shown.set(line, loader);
		}
		var stale = [for (key in shown.keys()) if (!wanted.exists(key)) key];
		for (key in stale) {
			var loader = shown.get(key);
			removeChild(loader);
			loader.unload();
			shown.remove(key);
		}
		return true;
	}
}
