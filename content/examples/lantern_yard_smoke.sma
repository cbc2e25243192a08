/* Smoke from the chimney of the lantern yard, run once a frame by its particle system.
   x, y, z is where the system's node stands and t the scene time; every number is in
   thousandths (engine units, seconds, frames), as the particle natives take them. The scene
   is imported at 100 engine units a metre: the chimney is 36 cm wide. */

public shader(x, y, z, t)
{
    /* The wind picks up after the first three seconds (90 frames at 30 a second). */
    new drift = 5000
    if (t > 90000) drift = 30000

    pColor(560, 560, 600, 500)
    pSize(12000)
    pStartingAge(0, 300)
    pVelocityD(PDCylinder, 0, 30000, 0, 0, 45000, 0, 6000, 0)
    pSource(20000, PDDisc, x, y, z, 0, 1000, 0, 10000, 0)
    pRandomAccel(PDSphere, 0, 0, 0, 12000, 0)
    pGravity(drift, 2000, drift / 3)
    pTargetSize(45000, 45000, 45000, 200, 200, 200)
    pTargetColor(330, 330, 370, 0, 200)
    pKillOld(6000)
    pMove()
}
