import QtQml 2.15
import "Screens.js" as Screens

// Makes the component of a screen by its name (or URL). A document that does not exist yet
// gives the placeholder page; a document with an error gives the placeholder too, and its error
// is logged as a warning, so that the tests and the self-test notice it.
QtObject {
    id: factory

    property var cache: ({})

    function isMissing(component) {
        return component.errorString().indexOf("No such file or directory") >= 0;
    }

    // {component, properties, placeholder}: the component to create and the properties to give
    // it. The placeholder gets the screen's name and properties.placeholderDetail instead.
    function make(nameOrUrl, properties) {
        var url = Screens.url(nameOrUrl);
        var name = Screens.name(nameOrUrl);
        var component = cache[url];
        if (!component) {
            component = Qt.createComponent(url);
            cache[url] = component;
        }
        if (component.status === Component.Ready) {
            // placeholderDetail is meant for the placeholder only.
            var given = {};
            for (var key in (properties || {})) {
                if (key !== "placeholderDetail")
                    given[key] = properties[key];
            }
            return { component: component, properties: given, placeholder: false };
        }

        if (isMissing(component))
            console.info("Screen not available yet, showing a placeholder [screen:" + name + "]");
        else
            console.warn("Screen failed to load [screen:" + name + "]: " + component.errorString());
        var placeholder = Qt.createComponent(Screens.url("Placeholder"));
        var detail = properties && properties.placeholderDetail ? properties.placeholderDetail : "";
        return { component: placeholder, properties: { screenName: name, detail: detail }, placeholder: true };
    }

    // Creates the screen under parent; the created item (a placeholder when it cannot be made).
    function create(nameOrUrl, parent, properties) {
        var made = make(nameOrUrl, properties);
        var item = made.component.createObject(parent, made.properties);
        if (!item)
            console.warn("Screen could not be created [screen:" + Screens.name(nameOrUrl) + "]: "
                         + made.component.errorString());
        return item;
    }
}
