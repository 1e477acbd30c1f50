/*
 * Declares low(), the function that high() gets its result from.
 */
#pragma once
int low();
