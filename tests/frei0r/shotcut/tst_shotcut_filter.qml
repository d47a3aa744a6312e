// Shotcut's files for the filter, loaded as Shotcut loads them (QML components
// made from meta.qml and, for a filter on a clip, ui.qml) against stand-ins for
// Shotcut's own types and for the `filter` and `producer` objects it gives a
// panel. `filter` keeps the MLT properties the panel sets, as strings, the way
// MLT keeps them.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2
import org.shotcut.qml 1.0

Item {
    id: root

    width: 400
    height: 200

    QtObject {
        id: filter

        property bool isNew: true
        property int animateIn: 0
        property int animateOut: 0
        property int duration: 100
        property var properties: ({})
        property var presetParameters: []

        signal changed()
        signal inChanged()
        signal outChanged()
        signal propertyChanged(string name)

        function set(name, value, position) {
            properties[name] = String(value);
            propertyChanged(name);
        }

        function get(name) {
            return name in properties ? properties[name] : '';
        }

        function getDouble(name, position) {
            return name in properties ? parseFloat(properties[name]) : 0;
        }

        function resetProperty(name) {
            delete properties[name];
        }

        function keyframeCount(name) {
            return 0;
        }

        function savePreset(parameters) {
            presetParameters = parameters;
        }
    }

    QtObject {
        id: producer

        property int position: 0
    }

    TestCase {
        id: test

        name: 'ShotcutFilter'
        when: windowShown

        readonly property url folder: Qt.resolvedUrl('../../../shotcut/tavrin_motion_blur/')

        function create(file) {
            var component = Qt.createComponent(folder + file);
            verify(component.status === Component.Ready, file + ': ' + component.errorString());
            var object = component.createObject(root);
            verify(object !== null, file);
            return object;
        }

        // A panel on a clip whose filter has `properties` already (none: a new one).
        function openPanel(properties) {
            filter.isNew = properties === undefined;
            filter.properties = properties === undefined ? {} : properties;
            filter.presetParameters = [];
            var panel = create('ui.qml');
            return panel;
        }

        function child(panel, objectName) {
            var found = findChild(panel, objectName);
            verify(found !== null, objectName);
            return found;
        }

        function test_metadataNamesTheServiceAndItsAnimatedAmount() {
            var meta = create('meta.qml');
            compare(meta.type, Metadata.Filter);
            compare(meta.name, 'Tavrin Motion Blur');
            compare(meta.mlt_service, 'frei0r.tavrin_motion_blur');
            compare(meta.objectName, 'tavrin_motion_blur');
            compare(meta.qml, 'ui.qml');
            verify(meta.keywords.indexOf('blur') >= 0);
            compare(meta.keyframes.simpleProperties, ['0']);
            compare(meta.keyframes.parameters.length, 1);
            var amount = meta.keyframes.parameters[0];
            compare(amount.property, '0');
            compare(amount.minimum, 0);  // the filter's own units
            compare(amount.maximum, 1);
            meta.destroy();
        }

        function test_newFilterStartsAtAnAmountOfOneInHighQuality() {
            var panel = openPanel();
            compare(filter.properties['0'], '0.1');
            compare(filter.properties['1'], '1');
            compare(filter.presetParameters, ['0', '1']);
            var slider = child(panel, 'amountSlider');
            compare(slider.value, 1);
            compare(slider.minimumValue, 0);
            compare(slider.maximumValue, 10);
            verify(child(panel, 'qualityCheckBox').checked);
            panel.destroy();
        }

        function test_controlsShowTheFiltersProperties() {
            var panel = openPanel({'0': '0.25', '1': '0'});
            compare(child(panel, 'amountSlider').value, 2.5);
            verify(!child(panel, 'qualityCheckBox').checked);
            compare(filter.properties['0'], '0.25', 'an existing filter keeps its values');
            compare(filter.properties['1'], '0');
            panel.destroy();
        }

        function test_amountIsATenthInTheFilter_data() {
            return [
                {tag: 'zero', amount: 0, property: '0'},
                {tag: 'two and a half', amount: 2.5, property: '0.25'},
                {tag: 'ten', amount: 10, property: '1'}
            ];
        }

        function test_amountIsATenthInTheFilter(data) {
            var panel = openPanel();
            child(panel, 'amountSlider').value = data.amount;
            compare(filter.properties['0'], data.property);
            child(panel, 'amountUndo').clicked();
            compare(filter.properties['0'], '0.1');
            panel.destroy();
        }

        function test_highQualityCheckBoxSetsABoolean() {
            var panel = openPanel();
            var box = child(panel, 'qualityCheckBox');
            mouseClick(box);
            verify(!box.checked);
            compare(filter.properties['1'], '0');
            mouseClick(box);
            compare(filter.properties['1'], '1');
            mouseClick(box);
            child(panel, 'qualityUndo').clicked();
            verify(box.checked);
            compare(filter.properties['1'], '1');
            panel.destroy();
        }
    }
}
