import flash.Lib;
import flash.display.Loader;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.external.ExternalInterface;
import flash.net.URLRequest;
import flash.system.ApplicationDomain;
import flash.system.LoaderContext;

// Render-test harness. JavaScript cannot reach AVM2 objects in Ruffle, so this movie loads
// the menu movie and forwards ExternalInterface calls to the menu movie's root functions.
// The menu movie gets its own ApplicationDomain: both movies are Haxe and define classes of
// the same names (flash.Boot, haxe.*), which must not resolve to the harness's copies.
class Harness {
	static var loader:Loader;
	static var status = "idle";
	static var frames = 0;
	static var loadedAt = 0;

	static function main() {
		var root = Lib.current;
		// More frames per second: the tests wait for frames before each screenshot.
		root.stage.frameRate = 60;
		root.addEventListener(Event.ENTER_FRAME, function(_) {
			frames++;
			if (status == "loaded" && hasRootFunctions())
				status = "ready";
			else if (status == "loaded" && frames - loadedAt > 30)
				status = "error: the menu movie published no root functions (is its root class dynamic?)";
		});
		ExternalInterface.addCallback("harnessLoad", load);
		ExternalInterface.addCallback("harnessStatus", function() return status);
		ExternalInterface.addCallback("harnessFrames", function() return frames);
		ExternalInterface.addCallback("harnessCall", call);
	}

	static function load(url:String):Bool {
		loader = new Loader();
		Lib.current.addChild(loader);
		loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) {
			status = "loaded";
			loadedAt = frames;
		});
		loader.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) status = "error: " + e.text);
		status = "loading";
		loader.load(new URLRequest(url), new LoaderContext(false, new ApplicationDomain()));
		return true;
	}

	static function hasRootFunctions():Bool {
		if (Std.isOfType(loader.content, flash.display.AVM1Movie)) {
			status = "error: the player took the menu movie for an ActionScript 1/2 movie";
			return false;
		}
		var root:Dynamic = loader.content;
		return root != null && root.zarvo_set != null && root.zarvo_hide != null && root.zarvo_images != null;
	}

	// Calls a root function of the menu movie; an exception comes back as "error: ...".
	static function call(name:String, args:Array<Dynamic>):Dynamic {
		try {
			var root:Dynamic = loader.content;
			var f = Reflect.field(root, name);
			if (f == null)
				return "error: no root function " + name;
			return Reflect.callMethod(root, f, args);
		} catch (e:Dynamic) {
			return "error: " + Std.string(e);
		}
	}
}
