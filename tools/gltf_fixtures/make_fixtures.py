"""Small scenes built in Blender and written by Blender's own glTF exporter, for the importer's
tests: what a user's export really holds (physical light units, double-sided materials, sampled
animation, Blender's skins and shape keys), not what our own writer thinks it holds.

    blender -b --factory-startup --python tools/gltf_fixtures/make_fixtures.py -- tests/tools/blender_fixtures

(Blender 3.4, Debian's package; its Python needs python3-numpy.)

Each scene has a camera and lights, and is exported as OUTDIR/NAME.glb with the exporter's
defaults except: cameras, punctual lights and custom properties (extras) on, texture
coordinates off (nothing here is textured, and they only make the files bigger). Light
strengths are Blender's own: watts for point and spot lights, W/m² for the sun.
"""

import math
import os
import sys

import bpy
from mathutils import Vector


def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = 24
    scene.frame_start = 1
    scene.frame_end = 48
    # The engine draws every camera at 4:3; the exporter writes the output's shape.
    scene.render.resolution_x, scene.render.resolution_y = 1024, 768
    return scene


def material(name, rgb, emission=None, strength=1.0):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (*rgb, 1.0)
    bsdf.inputs["Roughness"].default_value = 0.6
    if emission:
        bsdf.inputs["Emission"].default_value = (*emission, 1.0)
        bsdf.inputs["Emission Strength"].default_value = strength
    # Blender's default: back faces drawn, which the exporter writes as doubleSided.
    m.use_backface_culling = False
    return m


def place(obj, location, look_at=None):
    obj.location = location
    if look_at is not None:
        direction = Vector(look_at) - Vector(location)
        obj.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()


def camera(location, look_at, lens=40):
    data = bpy.data.cameras.new("Camera")
    data.lens = lens
    obj = bpy.data.objects.new("Camera", data)
    bpy.context.collection.objects.link(obj)
    place(obj, location, look_at)
    bpy.context.scene.camera = obj
    return obj


def light(name, kind, energy, location, look_at=None, extras=None):
    data = bpy.data.lights.new(name, kind)
    data.energy = energy
    if kind == "SPOT":
        data.spot_size = math.radians(60)
    if extras:
        data["ombrel"] = extras
    obj = bpy.data.objects.new(name, data)
    bpy.context.collection.objects.link(obj)
    place(obj, location, look_at)
    return obj


def with_material(obj, m, smooth=True):
    obj.data.materials.append(m)
    if smooth:
        for polygon in obj.data.polygons:
            polygon.use_smooth = True
    return obj


def ground(size, rgb=(0.1, 0.5, 0.1), cuts=1):
    # The engine lights at vertices: a spot's pool needs a ground with vertices inside it.
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=cuts, y_subdivisions=cuts, size=size, calc_uvs=False)
    obj = bpy.context.object
    obj.name = "Ground"
    return with_material(obj, material("Grass", rgb), smooth=False)


def export(folder, name):
    bpy.ops.export_scene.gltf(
        filepath=os.path.join(folder, name + ".glb"),
        export_format="GLB",
        export_cameras=True,
        export_lights=True,
        export_extras=True,
        export_texcoords=False,
    )


def lit(folder):
    """The scene users first try: a monkey on a lawn, a sliding box, a 1000 W lamp and the sun."""
    reset()
    ground(8)
    bpy.ops.mesh.primitive_monkey_add(size=1.4, location=(0, 0, 0.9), calc_uvs=False)
    monkey = bpy.context.object
    monkey.name = "Monkey"
    monkey.rotation_euler = (0, 0, math.radians(-20))
    with_material(monkey, material("Orange", (0.8, 0.3, 0.05)))
    bpy.ops.mesh.primitive_cube_add(size=0.6, location=(1.6, -1.0, 0.3), calc_uvs=False)
    box = bpy.context.object
    box.name = "Box"
    with_material(box, material("Blue", (0.1, 0.2, 0.7)), smooth=False)
    for frame, x in ((1, 1.6), (48, -1.6)):
        box.location.x = x
        box.keyframe_insert("location", frame=frame)
    camera((0, -6.5, 3.0), (0, 0, 0.7))
    light("Lamp", "POINT", 1000, (3.0, -3.0, 4.0))
    light("Sun", "SUN", 1.0, (0, 0, 10), look_at=(1.0, 2.0, 0))
    export(folder, "lit")


def skinned(folder):
    """A column bent by the second of two bones: Blender's skin, joints and inverse binds."""
    reset()
    ground(6)
    bpy.ops.mesh.primitive_cylinder_add(vertices=12, radius=0.3, depth=2.0, location=(0, 0, 1.0), calc_uvs=False)
    column = bpy.context.object
    column.name = "Column"
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.subdivide(number_cuts=5)
    bpy.ops.object.mode_set(mode="OBJECT")
    with_material(column, material("Clay", (0.7, 0.45, 0.3)))

    armature = bpy.data.armatures.new("Rig")
    rig = bpy.data.objects.new("Rig", armature)
    bpy.context.collection.objects.link(rig)
    bpy.context.view_layer.objects.active = rig
    bpy.ops.object.mode_set(mode="EDIT")
    lower = armature.edit_bones.new("Lower")
    lower.head, lower.tail = (0, 0, 0), (0, 0, 1.0)
    upper = armature.edit_bones.new("Upper")
    upper.head, upper.tail = (0, 0, 1.0), (0, 0, 2.0)
    upper.parent = lower
    upper.use_connect = True
    bpy.ops.object.mode_set(mode="OBJECT")

    # Weights by height: the lower half follows Lower, the upper half blends into Upper.
    groups = {name: column.vertex_groups.new(name=name) for name in ("Lower", "Upper")}
    for v in column.data.vertices:
        z = (column.matrix_world @ v.co).z
        share = min(max((z - 0.6) / 0.8, 0.0), 1.0)
        if share < 1.0:
            groups["Lower"].add([v.index], 1.0 - share, "REPLACE")
        if share > 0.0:
            groups["Upper"].add([v.index], share, "REPLACE")
    # Bound by the modifier alone: a skinned mesh under its armature would be a child node,
    # whose parents glTF says do not move it.
    modifier = column.modifiers.new("Rig", "ARMATURE")
    modifier.object = rig

    bone = rig.pose.bones["Upper"]
    bone.rotation_mode = "XYZ"
    for frame, angle in ((1, 0.0), (24, 50.0), (48, 0.0)):
        bone.rotation_euler = (math.radians(angle), 0, 0)
        bone.keyframe_insert("rotation_euler", frame=frame)
    camera((4.5, -4.5, 2.5), (0, 0, 1.0))
    light("Lamp", "POINT", 800, (2.0, -3.0, 3.5))
    light("Sun", "SUN", 2.0, (0, 0, 10), look_at=(-1.0, 1.0, 0))
    export(folder, "skinned")


def morphing(folder):
    """A ball that swells under an animated shape key."""
    reset()
    ground(6)
    bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=2, radius=0.8, location=(0, 0, 1.0), calc_uvs=False)
    ball = bpy.context.object
    ball.name = "Ball"
    with_material(ball, material("Plum", (0.5, 0.15, 0.5)))
    ball.shape_key_add(name="Basis")
    swell = ball.shape_key_add(name="Swell")
    for point in swell.data:
        if point.co.z > 0.2:
            point.co = point.co * 1.5
    for frame, value in ((1, 0.0), (24, 1.0), (48, 0.0)):
        swell.value = value
        swell.keyframe_insert("value", frame=frame)
    camera((0, -5.5, 2.2), (0, 0, 1.0))
    light("Lamp", "POINT", 1000, (-2.5, -3.0, 4.0))
    export(folder, "morphing")


def leaf(folder):
    """A bent leaf seen from below, over a lawn, lit from above by a spot that casts its shadow
    (the leaf asks to cast one through extras): both of its sides must be drawn, and its
    shadow must be whole. A glowing bead on the stem is emissive."""
    reset()
    ground(6, (0.35, 0.35, 0.3), cuts=14)
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=6, y_subdivisions=4, size=1.0, location=(0, 0, 1.2), calc_uvs=False)
    blade = bpy.context.object
    blade.name = "Leaf"
    blade.scale = (1.6, 0.8, 1.0)
    for v in blade.data.vertices:
        v.co.z = 0.35 * v.co.x * v.co.x - 0.2 * v.co.y * v.co.y
    with_material(blade, material("Leaf", (0.25, 0.6, 0.1)))
    blade["ombrel"] = {"castsShadow": True}
    bpy.ops.mesh.primitive_uv_sphere_add(segments=10, ring_count=6, radius=0.08, location=(0.85, 0, 1.45), calc_uvs=False)
    bead = bpy.context.object
    bead.name = "Bead"
    with_material(bead, material("Glow", (0.1, 0.1, 0.1), emission=(1.0, 0.6, 0.1), strength=4.0))
    # From below and to the side, so the camera sees the leaf's underside and the ground.
    camera((3.0, -2.4, 0.95), (0, 0, 0.35), lens=30)
    light("Spot", "SPOT", 1500, (0.3, 0.2, 4.5), look_at=(0, 0, 0), extras={"shadowing": True})
    light("Sun", "SUN", 0.5, (0, 0, 10), look_at=(0.5, 1.0, 0))
    export(folder, "leaf")


def main():
    folder = sys.argv[sys.argv.index("--") + 1] if "--" in sys.argv else "."
    os.makedirs(folder, exist_ok=True)
    for make in (lit, skinned, morphing, leaf):
        make(folder)


main()
