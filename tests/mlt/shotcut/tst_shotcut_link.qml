// Shotcut's files for the link, loaded as Shotcut loads them (QML components
// made from meta.qml and, for a link on a clip, ui.qml) against the stand-ins
// for Shotcut's own types (tests/frei0r/shotcut/stand_ins) and for the `filter`
// and `producer` objects it gives a panel. `filter` keeps the MLT properties
// the panel sets, as strings, the way MLT keeps them.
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

        name: 'ShotcutLink'
        when: windowShown

        readonly property url folder: Qt.resolvedUrl('../../../shotcut/tavrin_motion_blur_link/')

        function create(file) {
            var component = Qt.createComponent(folder + file);
            verify(component.status === Component.Ready, file + ': ' + component.errorString());
            var object = component.createObject(root);
            verify(object !== null, file);
            return object;
        }

        // A panel on a clip whose link has `properties` already (none: a new one).
        function openPanel(properties) {
            filter.isNew = properties === undefined;
            filter.properties = properties === undefined ? {} : properties;
            filter.presetParameters = [];
            return create('ui.qml');
        }

        function child(panel, objectName) {
            var found = findChild(panel, objectName);
            verify(found !== null, objectName);
            return found;
        }

        function test_metadataDeclaresTheLinkAndItsAnimatedAmount() {
            var meta = create('meta.qml');
            compare(meta.type, Metadata.Link);
            compare(meta.mlt_service, 'tavrin_motion_blur');
            compare(meta.objectName, 'tavrin_motion_blur_link');
            compare(meta.qml, 'ui.qml');
            verify(meta.name.indexOf('Tavrin Motion Blur') === 0);
            verify(!meta.isAudio);
            compare(meta.keyframes.simpleProperties, ['amount']);
            compare(meta.keyframes.parameters.length, 1);
            var amount = meta.keyframes.parameters[0];
            compare(amount.property, 'amount');
            compare(amount.minimum, 0);  // the link's units are the shown ones
            compare(amount.maximum, 10);
            meta.destroy();
        }

        function test_newLinkStartsAtTheDefaults() {
            var panel = openPanel();
            compare(filter.properties['amount'], '1');
            compare(filter.properties['high_quality'], '1');
            compare(filter.properties['look'], 'classic');
            compare(filter.presetParameters, ['amount', 'high_quality', 'look']);
            compare(child(panel, 'amountSlider').value, 1);
            verify(child(panel, 'qualityCheckBox').checked);
            compare(child(panel, 'lookCombo').currentText, 'Classic');
            panel.destroy();
        }

        function test_controlsShowTheLinksProperties_data() {
            return [
                {tag: 'refined', look: 'refined', shown: 'Refined'},
                {tag: 'a name the link does not know', look: 'sharp', shown: 'Classic'}
            ];
        }

        function test_controlsShowTheLinksProperties(data) {
            var panel = openPanel({'amount': '2.5', 'high_quality': '0', 'look': data.look});
            compare(child(panel, 'amountSlider').value, 2.5);
            verify(!child(panel, 'qualityCheckBox').checked);
            compare(child(panel, 'lookCombo').currentText, data.shown);
            compare(filter.properties['look'], data.look, 'an existing link keeps its values');
            panel.destroy();
        }

        function test_amountIsTheLinksOwn() {
            var panel = openPanel();
            child(panel, 'amountSlider').value = 7.5;
            compare(filter.properties['amount'], '7.5');
            child(panel, 'amountUndo').clicked();
            compare(filter.properties['amount'], '1');
            panel.destroy();
        }

        function test_lookComboSetsTheLooksName() {
            var panel = openPanel();
            var combo = child(panel, 'lookCombo');
            combo.currentIndex = 1;
            combo.activated(1);
            compare(filter.properties['look'], 'refined');
            child(panel, 'lookUndo').clicked();
            compare(filter.properties['look'], 'classic');
            compare(combo.currentText, 'Classic');
            panel.destroy();
        }

        function test_highQualityCheckBoxSetsABoolean() {
            var panel = openPanel();
            var box = child(panel, 'qualityCheckBox');
            mouseClick(box);
            compare(filter.properties['high_quality'], '0');
            child(panel, 'qualityUndo').clicked();
            verify(box.checked);
            compare(filter.properties['high_quality'], '1');
            panel.destroy();
        }
    }
}
